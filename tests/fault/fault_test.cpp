// Fault tests: runs killed during the save, a full disk, a read-only home and overlapping runs.
#include "fault_support.hpp"

namespace ravo::e2e {
namespace {

// Kills runs of `set` on a large store, two in three while they save (between creating the
// temporary file and shortly after the rename) and the others at any moment: the store must
// always read back as the old or the new content, and what killed runs leave behind must be
// cleared away by later runs.
TEST_F(FaultTest, KilledSavesLeaveTheOldOrTheNewStore) {
  const int k_locations = 20'000;
  const int k_runs = 240 / k_slowdown;
  RavoStore expected = large_store(k_locations);
  ASSERT_TRUE(write_ravo_json(store_text(expected)));
  TempFileWatch watch(home());

  // How long a whole run takes, and how long its save lasts from creating the temporary file
  // to renaming it.
  Clock::duration run_length{};
  Clock::duration save_length{};
  const int k_warm_up = 3;
  for (int i = 0; i < k_warm_up; ++i) {
    const std::string name = "warm-up-" + std::to_string(i);
    watch.drain();
    const Clock::time_point start = Clock::now();
    const Child child = start_ravo({"set", name, "/tmp"}, options().env, work());
    ASSERT_TRUE(watch.wait_for(IN_CREATE, std::chrono::seconds(10)));
    const Clock::time_point created = Clock::now();
    ASSERT_TRUE(watch.wait_for(IN_MOVED_FROM, std::chrono::seconds(10)));
    save_length += Clock::now() - created;
    ASSERT_EQ(wait_for(child), 0);
    run_length += Clock::now() - start;
    expected.locations.insert_or_assign(name, "/tmp");
  }
  run_length /= k_warm_up;
  save_length /= k_warm_up;

  std::mt19937_64 engine(std::random_device{}());
  const auto random_delay = [&](Clock::duration longest) {
    std::uniform_int_distribution<Clock::rep> ticks(0, longest.count());
    return Clock::duration(ticks(engine));
  };
  int killed_before_save = 0;
  int killed_in_save = 0;  // the temporary file existed, the rename had not happened
  int killed_after_rename = 0;
  int finished = 0;
  int corrupted = 0;
  std::size_t most_temp_files = 0;
  for (int i = 0; i < k_runs; ++i) {
    const std::string name = "killed-" + std::to_string(i);
    RavoStore next = expected;
    next.locations.insert_or_assign(name, "/tmp");
    const std::vector<std::string> temp_before = temp_files(home());
    watch.drain();
    const Child child = start_ravo({"set", name, "/tmp"}, options().env, work());
    ASSERT_GT(child.pid, 0);
    if (i % 3 == 0) {
      std::this_thread::sleep_for(random_delay(run_length));
    } else {
      EXPECT_TRUE(watch.wait_for(IN_CREATE, std::chrono::seconds(10)));
      std::this_thread::sleep_for(random_delay(save_length * 3 / 2));
    }
    ::kill(child.pid, SIGKILL);
    const int status = wait_for(child);

    const std::expected<RavoStore, std::string> now = read_store(ravo_json_path());
    const std::vector<std::string> left = temp_files(home());
    // A killed run that had begun its save left a temporary file of a new name behind.
    const bool left_one = std::any_of(left.begin(), left.end(), [&](const std::string& file) {
      return std::find(temp_before.begin(), temp_before.end(), file) == temp_before.end();
    });
    most_temp_files = std::max(most_temp_files, left.size());
    const bool is_new = now && same_store(*now, next);
    if (!WIFSIGNALED(status)) {
      ++finished;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    } else if (is_new) {
      ++killed_after_rename;
    } else if (left_one) {
      ++killed_in_save;
    } else {
      ++killed_before_save;
    }
    if (is_new) {
      expected = std::move(next);
    } else if (!now || !same_store(*now, expected)) {
      ++corrupted;
      ADD_FAILURE() << "after run " << i << " the store is neither the old nor the new one: "
                    << (now ? "another store" : now.error());
      expected = now ? *now : expected;
    }
  }
  std::printf(
      "%d runs of set on %d locations (a run %lld ms, its save %lld ms): killed %d before "
      "the save, %d in it, %d after the rename; %d finished; %d stores corrupted; at most "
      "%zu temporary files at once\n",
      k_runs, k_locations,
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(run_length).count()),
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(save_length).count()),
      killed_before_save, killed_in_save, killed_after_rename, finished, corrupted,
      most_temp_files);
  RecordProperty("runs", k_runs);
  RecordProperty("killed_in_save", killed_in_save);
  RecordProperty("corrupted", corrupted);
  EXPECT_EQ(corrupted, 0);
  // The point of the test is kills during the save: a good share must have landed there.
  EXPECT_GT(killed_in_save, k_runs / 10);

  // A run's temporary file is locked while it lives, so the next save that changes the store
  // removes those of killed runs, whatever they hold: no more than the last killed run's is ever
  // there.
  EXPECT_LE(most_temp_files, 1u);
  expect_run({"set", "last", "/tmp"}, {}, {.status = 0});
  expected.locations.insert_or_assign("last", "/tmp");
  EXPECT_EQ(temp_files(home()), std::vector<std::string>{});
  const std::expected<RavoStore, std::string> last = read_store(ravo_json_path());
  ASSERT_TRUE(last.has_value()) << last.error();
  EXPECT_TRUE(same_store(*last, expected));
}

// A disk that fills up during the save: the fatal report, status 101, the old store intact and
// no temporary file left. The shim fails writes at chosen points; a tiny tmpfs gives the
// kernel's own ENOSPC where mounting is allowed.
TEST_F(FaultTest, FullDiskKeepsTheOldStore) {
  const std::string old_text = store_text(large_store(50));
  const std::size_t new_size = old_text.size() + std::string(R"(,"x":"/tmp")").size();
  // Nothing written, one byte, half of the text, all but its last byte.
  for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, new_size / 2, new_size - 1}) {
    SCOPED_TRACE("write limit " + std::to_string(limit));
    Fixture fixture = shimmed({{"RAVO_FAULT_WRITE_LIMIT", std::to_string(limit)}});
    fixture.store = old_text;
    expect_run({"set", "x", "/tmp"}, fixture,
               {.out = "Set location 'x' to '/tmp'.\n",
                .err = save_failure(k_enospc),
                .status = 101,
                .store = old_text});
    EXPECT_EQ(temp_files(home()), std::vector<std::string>{});
  }
  // The limit is a real one: with room for the new text the same run saves.
  Fixture roomy = shimmed({{"RAVO_FAULT_WRITE_LIMIT", std::to_string(new_size)}});
  roomy.store = old_text;
  expect_run({"set", "x", "/tmp"}, roomy, {.status = 0});

  Mount tmpfs;
  if (const std::optional<std::string> error =
          tmpfs.mount("tmpfs", home(), "tmpfs", 0, "size=64k,mode=0755")) {
    GTEST_SKIP() << "no tmpfs here (" << *error << "); the shim cases above ran";
  }
  ASSERT_TRUE(write_ravo_json(old_text));
  // Fill every block that is left.
  {
    std::ofstream filler(home() + "/filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
      filler.flush();
    }
  }
  expect_run({"set", "x", "/tmp"}, {},
             {.out = "Set location 'x' to '/tmp'.\n",
              .err = save_failure(k_enospc),
              .status = 101,
              .store = old_text});
  EXPECT_EQ(temp_files(home()), std::vector<std::string>{});
}

// A home that may not be written, on a read-only mount where mounting is allowed and for a user
// who may not write it: the fatal report, status 101 and the old store intact.
TEST_F(FaultTest, ReadOnlyHomeKeepsTheOldStore) {
  const std::string old_text = store_text(large_store(3));
  ASSERT_TRUE(write_ravo_json(old_text));

  {
    Mount bind;
    if (const std::optional<std::string> error =
            bind.mount(home(), home(), nullptr, MS_BIND, nullptr)) {
      std::printf("no bind mount here (%s); only the unprivileged user's case runs\n",
                  error->c_str());
    } else {
      ASSERT_TRUE(bind.remount(MS_BIND | MS_RDONLY));
      expect_run({"mark", "/tmp"}, {},
                 {.out = "Path '/tmp' is now marked.\n",
                  .err = save_failure(os_error(30, "ReadOnlyFilesystem", "Read-only file system")),
                  .status = 101,
                  .store = old_text});
    }
  }

  // The home and the store belong to root and admit no writing by others.
  ASSERT_NO_FATAL_FAILURE(open_sandbox_to_nobody());
  ASSERT_EQ(::chown(home().c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(ravo_json_path().c_str(), 0644), 0);
  expect_run({"mark", "/tmp"}, {.wrapper = as_nobody()},
             {.out = "Path '/tmp' is now marked.\n",
              .err = save_failure(os_error(13, "PermissionDenied", "Permission denied")),
              .status = 101,
              .store = old_text});
  EXPECT_EQ(temp_files(home()), std::vector<std::string>{});
}

// Several processes changing the store at once, each run a separate process as from separate
// shells: every update survives, as if the runs had come one after another.
TEST_F(FaultTest, OverlappingRunsLoseNoUpdate) {
  const int k_workers = 4;
  // Each round is one set, push and mark, and in two rounds of three a pop, so the stack both
  // grows and shrinks; a pop before the first round may find it empty.
  const int k_rounds = 30 / k_slowdown;
  const std::string target = work() + "/target";
  ASSERT_TRUE(make_dir(target));

  // What one worker's runs did, as their output shows it.
  struct Tally {
    int runs = 0;
    int failed = 0;
    int pushes = 0;
    int pops = 0;  // pops that took an entry off the stack
    std::vector<std::string> names;
  };
  std::vector<Tally> tallies(k_workers);
  std::atomic<bool> done{false};
  std::atomic<int> listings{0};
  std::atomic<int> bad_listings{0};

  const auto worker = [&](int id) {
    Tally& tally = tallies[static_cast<std::size_t>(id)];
    const std::string dir = work() + "/w" + std::to_string(id);
    const std::string out = root() + "/out-" + std::to_string(id);
    const std::string err = root() + "/err-" + std::to_string(id);
    for (int round = 0; round < k_rounds; ++round) {
      const std::string name = "w" + std::to_string(id) + "-" + std::to_string(round);
      std::vector<std::vector<std::string>> commands = {{"set", name}, {"push", target}, {"mark"}};
      if (round % 3 != 2) {
        commands.push_back({"pop"});
      }
      if (round == 0) {
        commands.insert(commands.begin(), {"pop"});
      }
      for (const std::vector<std::string>& args : commands) {
        const int status = wait_for(start_ravo(args, options().env, dir, out, err));
        const std::string printed = slurp(out);
        ++tally.runs;
        // A pop that finds the stack empty says so and fails; that is no lost update.
        const bool empty_pop = args.front() == "pop" && WIFEXITED(status) &&
                               WEXITSTATUS(status) == 1 &&
                               printed == "No paths exist on the stack! Going... nowhere.\n";
        if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && !empty_pop) || !slurp(err).empty()) {
          ++tally.failed;
          ADD_FAILURE() << args.front() << " failed with status " << status << ": " << slurp(err);
          continue;
        }
        if (args.front() == "set") {
          tally.names.push_back(name);
        } else if (args.front() == "push") {
          tally.pushes += printed.starts_with("Added '" + dir + "' to stack.\n") ? 1 : 0;
        } else if (args.front() == "pop") {
          tally.pops += printed.starts_with("Moving to '") ? 1 : 0;
        }
      }
    }
  };
  // A reader alongside: every listing it gets is a whole store.
  const auto reader = [&] {
    const std::string out = root() + "/out-reader";
    while (!done) {
      const int status = wait_for(start_ravo({"list", "--json"}, options().env, work(), out));
      ++listings;
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !parse_store(slurp(out))) {
        ++bad_listings;
      }
    }
  };

  for (int id = 0; id < k_workers; ++id) {
    ASSERT_TRUE(make_dir(work() + "/w" + std::to_string(id)));
  }
  std::vector<std::thread> threads;
  for (int id = 0; id < k_workers; ++id) {
    threads.emplace_back(worker, id);
  }
  std::thread listing(reader);
  for (std::thread& thread : threads) {
    thread.join();
  }
  done = true;
  listing.join();

  const std::expected<RavoStore, std::string> store = read_store(ravo_json_path());
  ASSERT_TRUE(store.has_value()) << store.error();
  int runs = 0;
  int failed = 0;
  int pushes = 0;
  int pops = 0;
  std::vector<std::string> worker_dirs;
  for (int id = 0; id < k_workers; ++id) {
    const Tally& tally = tallies[static_cast<std::size_t>(id)];
    const std::string dir = work() + "/w" + std::to_string(id);
    worker_dirs.push_back(dir);
    runs += tally.runs;
    failed += tally.failed;
    pushes += tally.pushes;
    pops += tally.pops;
    EXPECT_EQ(tally.names.size(), static_cast<std::size_t>(k_rounds));
    for (const std::string& name : tally.names) {
      const std::string_view* found = store->locations.find(name);
      EXPECT_TRUE(found != nullptr && *found == dir) << name;
    }
  }
  std::printf(
      "%d runs in %d processes at once and %d listings beside them: %d failed, %d "
      "pushes, %d pops, %d locations, %zu on the stack\n",
      runs, k_workers, listings.load(), failed, pushes, pops,
      static_cast<int>(store->locations.size()), store->stack.size());
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(bad_listings, 0);
  EXPECT_EQ(store->locations.size(), static_cast<std::size_t>(k_workers * k_rounds));
  EXPECT_EQ(static_cast<int>(store->stack.size()), pushes - pops);
  for (const std::string& entry : store->stack) {
    EXPECT_NE(std::find(worker_dirs.begin(), worker_dirs.end(), entry), worker_dirs.end()) << entry;
  }
  ASSERT_TRUE(store->mark.has_value());
  EXPECT_NE(std::find(worker_dirs.begin(), worker_dirs.end(), *store->mark), worker_dirs.end());
  EXPECT_EQ(temp_files(home()), std::vector<std::string>{});
}

}  // namespace
}  // namespace ravo::e2e
