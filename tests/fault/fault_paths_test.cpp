// Fault tests of the paths a run writes: store and command-file paths that are no plain files,
// and the save's temporary file.
#include "fault_support.hpp"

namespace ravo::e2e {
namespace {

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
    expect_run(c.args, {.wrapper = c.as_nobody ? as_nobody() : std::vector<std::string>{}},
               {.err = c.err, .status = c.status});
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
    Fixture fixture = shimmed(c.faults);
    fixture.store = old_text;
    expect_run({"set", "b", "/tmp"}, fixture,
               {.err = save_failure(c.description), .status = 101, .store = old_text});
    EXPECT_EQ(temp_files(home()), std::vector<std::string>{});
  }
}

// Temporary files of runs that were killed are removed by the next save that changes the store,
// whatever their age or content; files that may belong to a living run, or that are not plain
// files of that name, are left alone. A run that changes nothing does not look for them.
TEST_F(FaultTest, NextSaveRemovesOnlyAbandonedTemporaryFiles) {
  ASSERT_TRUE(write_ravo_json(R"({"locations":{},"mark":null,"stack":[]})"));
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
  make(".ravo.json.00000000000000cc.tmp", "", false);         // the same, a moment ago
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

  // Whatever the lock file holds, a run that changes nothing leaves the directory alone.
  const std::string lock = ravo_json_path() + ".lock";
  ASSERT_TRUE(write_file(lock, "saving\n"));
  expect_run({"list"}, {}, {.status = 0});
  EXPECT_EQ(temp_files(home()), planted);

  expect_run({"set", "x", "/tmp"}, {}, {.status = 0});
  ::close(held);
  EXPECT_EQ(read_file(lock), "");
  EXPECT_EQ(temp_files(home()), (std::vector<std::string>{
                                    ".ravo.json.0000000000000011.tmp",
                                    ".ravo.json.00000000000000dd.tmp",
                                    ".ravo.json.00000000000000ff.tmp",
                                    ".ravo.json.0000000000000xyz.tmp",
                                }));
  EXPECT_TRUE(exists(dir + ".ravo.json.00000000000000ee.tmpx"));
}

}  // namespace
}  // namespace ravo::e2e
