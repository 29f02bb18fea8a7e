// Fault tests: runs killed during the save, a full disk, a read-only home, overlapping runs,
// store and command-file paths that are no plain files, and the save's temporary file.
#include "run_ravo.hpp"
#include "store/store_json.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ravo::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Sanitizers make every run several times slower; the loops shrink to keep the suite short.
#if defined(__SANITIZE_ADDRESS__)
constexpr int k_slowdown = 4;
#else
constexpr int k_slowdown = 1;
#endif

// The unprivileged account that every Debian system has.
constexpr uid_t k_nobody = 65534;

// The description of an operating-system error, as fatal reports show it.
std::string os_error(int code, std::string_view kind, std::string_view message) {
  return "Os { code: " + std::to_string(code) + ", kind: " + std::string(kind) + ", message: \"" +
         std::string(message) + "\" }";
}

// The fatal report of a failed save.
std::string save_failure(std::string_view description) {
  return "Could not write to Ravo store!: " + std::string(description) + "\n";
}

const std::string k_enospc = os_error(28, "StorageFull", "No space left on device");

// The names of the save's temporary files in `dir`.
std::vector<std::string> temp_files(const std::string& dir) {
  std::vector<std::string> names;
  DIR* handle = ::opendir(dir.c_str());
  if (handle == nullptr) {
    ADD_FAILURE() << "cannot list " << dir;
    return names;
  }
  while (const dirent* entry = ::readdir(handle)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with(".ravo.json.") && name.ends_with(".tmp")) {
      names.emplace_back(name);
    }
  }
  ::closedir(handle);
  std::sort(names.begin(), names.end());
  return names;
}

// The store in the file at `path`, or the reason it is none.
std::expected<RavoStore, std::string> read_store(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::unexpected("cannot open " + path);
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::expected<RavoStore, JsonError> store = parse_store(text);
  if (!store) {
    return std::unexpected(store.error().message + " in " + std::to_string(text.size()) + " bytes");
  }
  return std::move(*store);
}

// True when both stores hold the same locations, mark and stack.
bool same_store(const RavoStore& a, const RavoStore& b) {
  return a.locations == b.locations && a.mark == b.mark && a.stack == b.stack;
}

// The compact text of `store`.
std::string store_text(const RavoStore& store) {
  std::expected<std::string, JsonError> text = format_store_compact(store);
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

// A child started without waiting for it, its output going to files.
struct Child {
  pid_t pid = -1;
};

// Starts ravo with `args` in `cwd` with exactly `env`, standard output and error going to
// `out_file` and `err_file` (or /dev/null when empty). Safe to call from several threads.
Child start_ravo(const std::vector<std::string>& args, const Environment& env,
                 const std::string& cwd, const std::string& out_file = {},
                 const std::string& err_file = {}) {
  std::vector<std::string> words = {RAVO_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  std::vector<std::string> pairs;
  for (const auto& [name, value] : env) {
    pairs.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  for (std::string& pair : pairs) {
    envp.push_back(pair.data());
  }
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string out = out_file.empty() ? "/dev/null" : out_file;
  const std::string err = err_file.empty() ? "/dev/null" : err_file;
  ::posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  const int code = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(code, 0) << "posix_spawn: " << std::strerror(code);
  return Child{code == 0 ? pid : -1};
}

// Waits for `child`; the raw wait status.
int wait_for(const Child& child) {
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The whole content of a file, or "" when there is none.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file system mounted for one test and unmounted when the test ends, however it ends.
class Mount {
 public:
  Mount() = default;
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  ~Mount() {
    if (!target_.empty()) {
      ::umount2(target_.c_str(), MNT_DETACH);
    }
  }
  /// Mounts `source` of `type` on `target`; the error text when it fails.
  std::optional<std::string> mount(const std::string& source, const std::string& target,
                                   const char* type, unsigned long flags, const char* data) {
    if (::mount(source.c_str(), target.c_str(), type, flags, data) != 0) {
      return std::string(std::strerror(errno));
    }
    target_ = target;
    return std::nullopt;
  }
  /// Changes the flags of the mount made before.
  bool remount(unsigned long flags) {
    return ::mount("none", target_.c_str(), nullptr, MS_REMOUNT | flags, nullptr) == 0;
  }

 private:
  std::string target_;
};

// The sandbox, plus large stores, the fault shim and runs as the unprivileged user.
class FaultTest : public RavoTest {
 public:
  // A store with `count` locations whose paths are as long as real project paths.
  static RavoStore large_store(int count) {
    RavoStore store;
    for (int i = 0; i < count; ++i) {
      const std::string name = "location-" + std::to_string(i);
      store.locations.insert_or_assign(
          name, "/home/someone/projects/group-" + std::to_string(i % 97) + "/" + name);
    }
    store.mark = "/home/someone";
    store.stack = {"/srv", "/home/someone/projects"};
    return store;
  }

  // The options of a run with the fault shim preloaded and `faults` set, for the dynamically
  // linked build of ravo (RAVO_DYNAMIC_BINARY), which a preload reaches.
  RunOptions shim_options(const Environment& faults) {
    RunOptions run_options = options();
    run_options.env["LD_PRELOAD"] = RAVO_FAULT_SHIM;
    // A sanitized ravo wants its runtime first among the libraries; the shim needs no checking.
    run_options.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    for (const auto& [name, value] : faults) {
      run_options.env[name] = value;
    }
    return run_options;
  }

  // Runs ravo as the unprivileged user.
  RunResult run_as_nobody(const std::vector<std::string>& args) {
    const std::string id = std::to_string(k_nobody);
    std::vector<std::string> words = {"--reuid=" + id, "--regid=" + id, "--clear-groups",
                                      RAVO_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    return run_program("/usr/bin/setpriv", words, options());
  }

  // Lets the unprivileged user reach the sandbox and own its home.
  void open_sandbox_to_nobody() {
    ASSERT_EQ(::chmod(root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(home().c_str(), 0755), 0);
    ASSERT_EQ(::chown(home().c_str(), k_nobody, k_nobody), 0);
  }
};

// Watches a directory for the save's temporary files: their creation and their rename.
class TempFileWatch {
 public:
  explicit TempFileWatch(const std::string& dir) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd_, 0);
    EXPECT_GE(::inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_FROM), 0);
  }
  TempFileWatch(const TempFileWatch&) = delete;
  TempFileWatch& operator=(const TempFileWatch&) = delete;
  ~TempFileWatch() { ::close(fd_); }

  /// Waits up to `timeout` for a temporary file to be created (`mask` IN_CREATE) or renamed
  /// (IN_MOVED_FROM); false when none was. Events read past the one wanted are kept for the
  /// next call: a loaded machine often delivers a creation and its rename in one read.
  bool wait_for(std::uint32_t mask, std::chrono::milliseconds timeout) {
    const Clock::time_point end = Clock::now() + timeout;
    for (;;) {
      while (!pending_.empty()) {
        const std::uint32_t next = pending_.front();
        pending_.pop_front();
        if ((next & mask) != 0) {
          return true;
        }
      }
      alignas(inotify_event) char buffer[4096];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        const std::string_view name = event->len > 0 ? event->name : "";
        if (name.starts_with(".ravo.json.") && name.ends_with(".tmp")) {
          pending_.push_back(event->mask);
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
      if (!pending_.empty()) {
        continue;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) {
        return false;
      }
      pollfd ready{fd_, POLLIN, 0};
      ::poll(&ready, 1, static_cast<int>(left.count()));
    }
  }

  /// Forgets events that have not been read.
  void drain() {
    wait_for(0, std::chrono::milliseconds(0));
    pending_.clear();
  }

 private:
  int fd_ = -1;
  std::deque<std::uint32_t> pending_;  // masks of temporary-file events not yet consumed
};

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
  std::size_t most_written_temp_files = 0;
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
    const auto written = std::count_if(left.begin(), left.end(), [&](const std::string& file) {
      return fs::file_size(home() + "/" + file) > 0;
    });
    most_written_temp_files = std::max(most_written_temp_files, static_cast<std::size_t>(written));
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
      "%zu written temporary files at once\n",
      k_runs, k_locations,
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(run_length).count()),
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(save_length).count()),
      killed_before_save, killed_in_save, killed_after_rename, finished, corrupted,
      most_written_temp_files);
  RecordProperty("runs", k_runs);
  RecordProperty("killed_in_save", killed_in_save);
  RecordProperty("corrupted", corrupted);
  EXPECT_EQ(corrupted, 0);
  // The point of the test is kills during the save: a good share must have landed there.
  EXPECT_GT(killed_in_save, k_runs / 10);

  // A run's temporary file is locked while it lives, so the next save removes those of killed
  // runs: no more than the last killed run's is ever there. Only an empty one is given two
  // seconds, since its creator may not have locked it yet.
  EXPECT_LE(most_written_temp_files, 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(2'100));
  const RunResult r = run("list", "--json");
  EXPECT_EQ(r.status, 0) << r.err;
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
    ASSERT_TRUE(write_ravo_json(old_text));
    const RunResult r =
        run_program(RAVO_DYNAMIC_BINARY, {"set", "x", "/tmp"},
                    shim_options({{"RAVO_FAULT_WRITE_LIMIT", std::to_string(limit)}}));
    EXPECT_EQ(r.out, "Set location 'x' to '/tmp'.\n");
    EXPECT_EQ(r.err, save_failure(k_enospc));
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(read_ravo_json(), old_text);
    EXPECT_EQ(temp_files(home()), std::vector<std::string>{});
  }
  // The limit is a real one: with room for the new text the same run saves.
  ASSERT_TRUE(write_ravo_json(old_text));
  const RunResult saved =
      run_program(RAVO_DYNAMIC_BINARY, {"set", "x", "/tmp"},
                  shim_options({{"RAVO_FAULT_WRITE_LIMIT", std::to_string(new_size)}}));
  EXPECT_EQ(saved.status, 0) << saved.err;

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
  const RunResult r = run("set", "x", "/tmp");
  EXPECT_EQ(r.out, "Set location 'x' to '/tmp'.\n");
  EXPECT_EQ(r.err, save_failure(k_enospc));
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(read_ravo_json(), old_text);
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
      const RunResult r = run("mark", "/tmp");
      EXPECT_EQ(r.out, "Path '/tmp' is now marked.\n");
      EXPECT_EQ(r.err, save_failure(os_error(30, "ReadOnlyFilesystem", "Read-only file system")));
      EXPECT_EQ(r.status, 101);
      EXPECT_EQ(read_ravo_json(), old_text);
    }
  }

  // The home and the store belong to root and admit no writing by others.
  ASSERT_NO_FATAL_FAILURE(open_sandbox_to_nobody());
  ASSERT_EQ(::chown(home().c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(ravo_json_path().c_str(), 0644), 0);
  const RunResult r = run_as_nobody({"mark", "/tmp"});
  EXPECT_EQ(r.out, "Path '/tmp' is now marked.\n");
  EXPECT_EQ(r.err, save_failure(os_error(13, "PermissionDenied", "Permission denied")));
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(read_ravo_json(), old_text);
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

// Everything under a directory: each entry's kind, mode, owner and content or link target.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    // Lexically: resolving links here would file a link under its target's name.
    const std::string path = entry.path().lexically_relative(dir).string();
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) != 0) {
      continue;
    }
    std::string description = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid);
    if (S_ISLNK(info.st_mode)) {
      description += " -> " + fs::read_symlink(entry.path()).string();
    } else if (S_ISREG(info.st_mode)) {
      description += " " + slurp(entry.path());
    }
    entries[path] = description;
  }
  return entries;
}

// The entries that differ between two snapshots, each shown as "+path", "-path" or "~path".
std::vector<std::string> changes(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
  std::vector<std::string> changed;
  for (const auto& [path, description] : before) {
    const auto found = after.find(path);
    if (found == after.end()) {
      changed.push_back("-" + path);
    } else if (found->second != description) {
      changed.push_back("~" + path);
    }
  }
  for (const auto& [path, description] : after) {
    if (!before.contains(path)) {
      changed.push_back("+" + path);
    }
  }
  std::sort(changed.begin(), changed.end());
  return changed;
}

// The store path and the command-file path taken by a directory, a dangling link, a link to a
// file or an unreadable file: exactly the designed outcome, and nothing else in the sandbox
// changes (the lock file beside the store aside).
TEST_F(FaultTest, OddStoreAndCommandFilePathsTouchNothingElse) {
  const std::string dest = work() + "/dest";
  const std::string store_with_x =
      R"({"locations":{"x":")" + dest + R"("},"mark":null,"stack":[]})";
  const std::string cd_line = "cd " + dest + "\n\n";
  struct Case {
    std::string name;
    std::function<void(FaultTest&)> prepare;  // on top of the store with location x
    std::vector<std::string> args;
    bool as_nobody;
    int status;
    std::string err;
    std::vector<std::string> changed;                // as changes() shows them
    std::map<std::string, std::string> files_after;  // content of these paths afterwards
  };
  const std::string cmd = "home/.ravocmd";
  const std::string store = "home/.ravo.json";
  const std::vector<Case> cases = {
      {"store is a directory",
       [](FaultTest& t) {
         ::unlink(t.ravo_json_path().c_str());
         t.make_dir(t.ravo_json_path());
         t.write_file(t.ravo_json_path() + "/inside", "inside");
       },
       {"set", "y", "/tmp"},
       false,
       101,
       save_failure(os_error(21, "IsADirectory", "Is a directory")),
       {},
       {}},
      {"store is a dangling link",
       [](FaultTest& t) {
         ::unlink(t.ravo_json_path().c_str());
         t.make_dir(t.root() + "/outside");
         t.make_symlink("../outside/store.json", t.ravo_json_path());
       },
       {"set", "y", "/tmp"},
       false,
       0,
       "",
       {"+outside/store.json"},
       {{"outside/store.json", R"({"locations":{"y":"/tmp"},"mark":null,"stack":[]})"}}},
      {"store is a link to a file",
       [&](FaultTest& t) {
         ::unlink(t.ravo_json_path().c_str());
         t.write_file(t.root() + "/outside/store.json", store_with_x);
         t.make_symlink("../outside/store.json", t.ravo_json_path());
       },
       {"forget", "x"},
       false,
       0,
       "",
       {"~outside/store.json"},
       {{"outside/store.json", R"({"locations":{},"mark":null,"stack":[]})"}}},
      {"store is unreadable",
       [](FaultTest& t) {
         t.open_sandbox_to_nobody();
         ::chown(t.ravo_json_path().c_str(), k_nobody, k_nobody);
         ::chmod(t.ravo_json_path().c_str(), 0);
       },
       {"set", "y", "/tmp"},
       true,
       101,
       "ERROR: Can't read from Ravo store!: " +
           os_error(13, "PermissionDenied", "Permission denied") + "\n",
       {},
       {}},
      {"command file is a directory",
       [](FaultTest& t) {
         t.make_dir(t.ravocmd_path());
         t.write_file(t.ravocmd_path() + "/inside", "inside");
       },
       {"go", "x"},
       false,
       1,
       "ERROR: Failed to write to '" + home() + "/.ravocmd'!\n",
       {},
       {}},
      {"command file is a dangling link",
       [](FaultTest& t) {
         t.make_dir(t.root() + "/outside");
         t.make_symlink("../outside/cmd", t.ravocmd_path());
       },
       {"go", "x"},
       false,
       1,
       "ERROR: Failed to write to '" + home() + "/.ravocmd'!\n",
       {},
       {}},
      {"command file is a link to a file, no travel",
       [](FaultTest& t) {
         t.write_file(t.root() + "/outside/keep", "keep");
         t.make_symlink("../outside/keep", t.ravocmd_path());
       },
       {"path", "x"},
       false,
       0,
       "",
       {"-" + cmd},
       {{"outside/keep", "keep"}}},
      {"command file is a link to a file, travel",
       [](FaultTest& t) {
         t.write_file(t.root() + "/outside/keep", "keep");
         t.make_symlink("../outside/keep", t.ravocmd_path());
       },
       {"go", "x"},
       false,
       0,
       "",
       {"~" + cmd},
       {{cmd, cd_line}, {"outside/keep", "keep"}}},
      {"command file is unreadable",
       [](FaultTest& t) {
         t.open_sandbox_to_nobody();
         // The store stays the user's own, so the run can save it.
         ::chown(t.ravo_json_path().c_str(), k_nobody, k_nobody);
         t.write_file(t.ravocmd_path(), "cd /somewhere/else\n\n");
         ::chmod(t.ravocmd_path().c_str(), 0);
       },
       {"go", "x"},
       true,
       0,
       "",
       {"~" + cmd},
       {{cmd, cd_line}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root() + "/outside");
    fs::remove_all(ravocmd_path());
    fs::remove_all(ravo_json_path());
    ASSERT_TRUE(make_dir(dest));
    ASSERT_TRUE(write_ravo_json(store_with_x));
    c.prepare(*this);
    ::unlink((ravo_json_path() + ".lock").c_str());
    const std::map<std::string, std::string> before = snapshot(root());
    const RunResult r = c.as_nobody ? run_as_nobody(c.args) : run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.err);
    std::map<std::string, std::string> after = snapshot(root());
    after.erase("home/.ravo.json.lock");
    EXPECT_EQ(changes(before, after), c.changed);
    for (const auto& [path, content] : c.files_after) {
      EXPECT_EQ(slurp(root() + "/" + path), content) << path;
    }
    ::chmod(root().c_str(), 0700);
    ::chown(home().c_str(), 0, 0);
  }
}

// The temporary file of the save: created exclusively, without following links, beside the
// file the store path finally names.
TEST_F(FaultTest, TemporaryFileIsCreatedExclusivelyBesideTheStore) {
  const std::string data = root() + "/data";
  ASSERT_TRUE(make_dir(data));
  ASSERT_TRUE(write_file(data + "/store.json", R"({"locations":{},"stack":[]})"));
  ASSERT_TRUE(make_symlink("../data/store.json", ravo_json_path()));
  const std::string log = root() + "/opens";
  const RunResult r = run_program(RAVO_DYNAMIC_BINARY, {"set", "x", "/tmp"},
                                  shim_options({{"RAVO_FAULT_OPEN_LOG", log}}));
  ASSERT_EQ(r.status, 0) << r.err;

  std::vector<std::string> temp_opens;
  std::istringstream lines(slurp(log));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t space = line.find(' ');
    const std::string path = line.substr(space + 1);
    if (path.find(".ravo.json.") == std::string::npos || !path.ends_with(".tmp")) {
      continue;
    }
    temp_opens.push_back(path);
    const int flags = static_cast<int>(std::stoul(line.substr(0, space), nullptr, 16));
    const int wanted = O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY;
    EXPECT_EQ(flags & wanted, wanted) << line;
    EXPECT_EQ(fs::weakly_canonical(fs::path(path).parent_path()).string(), data) << line;
  }
  EXPECT_EQ(temp_opens.size(), 1u) << slurp(log);
  EXPECT_EQ(fs::read_symlink(ravo_json_path()).string(), "../data/store.json");
  EXPECT_EQ(read_file(data + "/store.json"),
            R"({"locations":{"x":"/tmp"},"mark":null,"stack":[]})");
  EXPECT_EQ(temp_files(data), std::vector<std::string>{});
  EXPECT_EQ(temp_files(home()), std::vector<std::string>{});
}

// Every step of the save that can fail after the temporary file exists removes it again and
// leaves the old store.
TEST_F(FaultTest, FailedSaveRemovesItsTemporaryFile) {
  const std::string old_text = R"({"locations":{"a":"/x"},"mark":null,"stack":[]})";
  struct Case {
    std::string name;
    Environment faults;
    std::string description;
  };
  const std::vector<Case> cases = {
      {"mode",
       {{"RAVO_FAULT_FCHMOD", "1"}},
       os_error(1, "PermissionDenied", "Operation not permitted")},
      {"write", {{"RAVO_FAULT_WRITE_LIMIT", "10"}}, k_enospc},
      {"flush to disk",
       {{"RAVO_FAULT_FSYNC", "5"}},
       os_error(5, "Uncategorized", "Input/output error")},
      {"rename",
       {{"RAVO_FAULT_RENAME", "18"}},
       os_error(18, "CrossesDevices", "Invalid cross-device link")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_ravo_json(old_text));
    const RunResult r =
        run_program(RAVO_DYNAMIC_BINARY, {"set", "b", "/tmp"}, shim_options(c.faults));
    EXPECT_EQ(r.err, save_failure(c.description));
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(read_ravo_json(), old_text);
    EXPECT_EQ(temp_files(home()), std::vector<std::string>{});
  }
}

// Temporary files of runs that were killed are removed by the next save; files that may belong
// to a living run, or that are not plain files of that name, are left alone. A save marks the
// lock file while it has a temporary file, and only a mark left behind sends the next save
// looking through the directory.
TEST_F(FaultTest, NextSaveRemovesOnlyAbandonedTemporaryFiles) {
  ASSERT_TRUE(write_ravo_json(R"({"locations":{},"stack":[]})"));
  const std::string dir = home() + "/";
  const auto make = [&](const std::string& name, std::string_view content, bool old) {
    EXPECT_TRUE(write_file(dir + name, content));
    if (old) {
      const struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
      EXPECT_EQ(::utimensat(AT_FDCWD, (dir + name).c_str(), times, 0), 0);
    }
  };
  make(".ravo.json.00000000000000aa.tmp", R"({"locations":{)", false);  // killed while writing
  make(".ravo.json.00000000000000bb.tmp", "", true);          // killed right after creating it
  make(".ravo.json.00000000000000cc.tmp", "", false);         // its creator may still lock it
  make(".ravo.json.00000000000000dd.tmp", "partial", false);  // locked below: a living run
  make(".ravo.json.0000000000000xyz.tmp", "partial", false);  // not a name the save makes
  make(".ravo.json.00000000000000ee.tmpx", "partial", false);
  ASSERT_TRUE(make_symlink("elsewhere", dir + ".ravo.json.00000000000000ff.tmp"));
  ASSERT_EQ(::mkfifo((dir + ".ravo.json.0000000000000011.tmp").c_str(), 0600), 0);
  const int held = ::open((dir + ".ravo.json.00000000000000dd.tmp").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  const std::vector<std::string> planted = temp_files(home());
  ASSERT_EQ(planted.size(), 7u);

  // No save was cut short: the directory is not searched.
  const std::string lock = ravo_json_path() + ".lock";
  const RunResult unmarked = run("list");
  EXPECT_EQ(unmarked.status, 0) << unmarked.err;
  EXPECT_EQ(temp_files(home()), planted);
  EXPECT_EQ(read_file(lock), "");

  // The mark that a save killed while it had a temporary file leaves behind.
  ASSERT_TRUE(write_file(lock, "saving\n"));
  const RunResult r = run("list");
  EXPECT_EQ(r.status, 0) << r.err;
  // The new empty file may yet be locked by its creator: the mark stays for a later save.
  EXPECT_EQ(read_file(lock), "saving\n");
  EXPECT_EQ(temp_files(home()), (std::vector<std::string>{
                                    ".ravo.json.0000000000000011.tmp",
                                    ".ravo.json.00000000000000cc.tmp",
                                    ".ravo.json.00000000000000dd.tmp",
                                    ".ravo.json.00000000000000ff.tmp",
                                    ".ravo.json.0000000000000xyz.tmp",
                                }));
  EXPECT_TRUE(exists(dir + ".ravo.json.00000000000000ee.tmpx"));

  // Once it is old enough to judge, the next save removes it and clears the mark.
  make(".ravo.json.00000000000000cc.tmp", "", true);
  const RunResult later = run("list");
  ::close(held);
  EXPECT_EQ(later.status, 0) << later.err;
  EXPECT_EQ(read_file(lock), "");
  EXPECT_EQ(temp_files(home()), (std::vector<std::string>{
                                    ".ravo.json.0000000000000011.tmp",
                                    ".ravo.json.00000000000000dd.tmp",
                                    ".ravo.json.00000000000000ff.tmp",
                                    ".ravo.json.0000000000000xyz.tmp",
                                }));
}

}  // namespace
}  // namespace ravo::e2e
