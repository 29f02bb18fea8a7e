// The store file end to end as the file system sees it: permissions, links, a closed home, a
// failed write, a path that cannot be stored, and the lock file beside the store.
#include "run_ravo.hpp"
#include "store_file_support.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ravo::e2e {
namespace {

using StoreFileE2eTest = RavoTest;

TEST_F(StoreFileE2eTest, StoreThatMayNotBeReadEndsTheRun) {
  open_sandbox_to(*this, 0);
  ASSERT_TRUE(write_ravo_json(k_new_store));
  ASSERT_EQ(::chmod(ravo_json_path().c_str(), 0600), 0);
  expect_run({"list"}, {.wrapper = as_user(k_nobody_uid)},
             {.out = "",
              .err = "ERROR: Can't read from Ravo store!: " +
                     os_error(13, "PermissionDenied", "Permission denied") + "\n",
              .status = 101,
              .store = k_new_store});
}

TEST_F(StoreFileE2eTest, DirectoryAtTheStorePathCannotBeSaved) {
  expect_run({"-l", "set", "x", "/tmp"}, {.dirs = {ravo_json_path()}},
             {.out = "Ravo data not found at '" + ravo_json_path() +
                     "'. Creating new, empty, data store.\nSet location 'x' to '/tmp'.\n",
              .err = "Could not write to Ravo store!: " +
                     os_error(21, "IsADirectory", "Is a directory") + "\n",
              .status = 101});
  EXPECT_TRUE(S_ISDIR(status_of(ravo_json_path()).st_mode));
  EXPECT_TRUE(std::filesystem::is_empty(ravo_json_path()));
  EXPECT_EQ(leftovers(home()), std::vector<std::string>{});
}

TEST_F(StoreFileE2eTest, LinkedStoreIsReadAndWrittenThrough) {
  const std::string data = root() + "/data";
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> links;  // target text, link path
    std::string target;                                      // the file finally written
    bool present;                                            // the target exists beforehand
  };
  const std::vector<Case> cases = {
      {"absolute link", {{data + "/store.json", ravo_json_path()}}, data + "/store.json", true},
      {"relative link", {{"../data/store.json", ravo_json_path()}}, data + "/store.json", true},
      {"chain of links",
       {{"../data/link.json", ravo_json_path()}, {"store.json", data + "/link.json"}},
       data + "/store.json",
       true},
      {"dangling link", {{data + "/new.json", ravo_json_path()}}, data + "/new.json", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(data);
    ::unlink(ravo_json_path().c_str());
    ASSERT_TRUE(make_dir(data));
    for (const auto& [target, link] : c.links) {
      ASSERT_TRUE(make_symlink(target, link));
    }
    if (c.present) {
      ASSERT_TRUE(write_file(c.target, R"({"locations":{"a":"/x"},"stack":[]})"));
    }
    const std::string loaded = c.present ? loaded_line()
                                         : "Ravo data not found at '" + ravo_json_path() +
                                               "'. Creating new, empty, data store.\n";
    expect_run({"-l", "set", "b", "/tmp"}, {},
               {.out = loaded + "Set location 'b' to '/tmp'.\n", .err = "", .status = 0});
    const std::optional<std::string> saved = read_file(c.target);
    ASSERT_TRUE(saved.has_value());
    EXPECT_NE(saved->find(R"("b":"/tmp")"), std::string::npos) << *saved;
    EXPECT_EQ(saved->find(R"("a":"/x")") != std::string::npos, c.present) << *saved;
    for (const auto& [target, link] : c.links) {
      EXPECT_EQ(std::filesystem::read_symlink(link).string(), target);
    }
    EXPECT_EQ(leftovers(home()), std::vector<std::string>{});
    EXPECT_EQ(leftovers(data), std::vector<std::string>{});
  }
}

// A link that cannot be followed is a store that cannot be examined, and ends the run at the
// load; one that leads into a missing directory names no store yet, and the save fails there.
TEST_F(StoreFileE2eTest, LinkThatLeadsNowhereCannotBeSaved) {
  struct Case {
    std::string name;
    std::string target;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"loop", ".ravo.json",
       "ERROR: Can't read from Ravo store!: " +
           os_error(40, "FilesystemLoop", "Too many levels of symbolic links") + "\n"},
      {"missing directory", root() + "/missing/store.json",
       "Could not write to Ravo store!: " + os_error(2, "NotFound", "No such file or directory") +
           "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(ravo_json_path().c_str());
    ASSERT_TRUE(make_symlink(c.target, ravo_json_path()));
    expect_run({"list"}, {}, {.err = c.err, .status = 101});
    EXPECT_EQ(std::filesystem::read_symlink(ravo_json_path()).string(), c.target);
    EXPECT_FALSE(exists(root() + "/missing"));
    EXPECT_EQ(leftovers(home()), std::vector<std::string>{});
  }
}

TEST_F(StoreFileE2eTest, SavedStoreKeepsItsModeAndOwner) {
  // Run as root, whose store may belong to any group (a store of another user's is not read).
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(write_ravo_json(k_new_store));
    ASSERT_EQ(::chmod(ravo_json_path().c_str(), mode), 0);
    ASSERT_EQ(::chown(ravo_json_path().c_str(), 0, k_nobody_uid), 0);
    expect_run({"set", "x", "/tmp"}, {},
               {.status = 0, .store = R"({"locations":{"x":"/tmp"},"mark":null,"stack":[]})"});
    const struct stat info = status_of(ravo_json_path());
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, k_nobody_uid);
  }
}

TEST_F(StoreFileE2eTest, StoreThatMayNotBeWrittenKeepsItsContent) {
  open_sandbox_to(*this, k_nobody_uid);
  ASSERT_TRUE(write_ravo_json(k_new_store));
  ASSERT_EQ(::chown(ravo_json_path().c_str(), k_nobody_uid, k_nobody_uid), 0);
  ASSERT_EQ(::chmod(ravo_json_path().c_str(), 0444), 0);
  expect_run({"set", "x", "/tmp"}, {.wrapper = as_user(k_nobody_uid)},
             {.out = "Set location 'x' to '/tmp'.\n",
              .err = "Could not write to Ravo store!: " +
                     os_error(13, "PermissionDenied", "Permission denied") + "\n",
              .status = 101,
              .store = k_new_store});
  EXPECT_EQ(status_of(ravo_json_path()).st_mode & 07777, 0444);
  EXPECT_EQ(leftovers(home()), std::vector<std::string>{});
}

TEST_F(StoreFileE2eTest, WritableStoreInAClosedHomeIsRewrittenInPlace) {
  // The home belongs to root and admits no new file: no temporary file and no lock file.
  open_sandbox_to(*this, 0);
  const std::string old_text = R"({"locations":{"a":"/x"},"mark":null,"stack":[]})";
  ASSERT_TRUE(write_ravo_json(old_text));
  ASSERT_EQ(::chown(ravo_json_path().c_str(), k_nobody_uid, k_nobody_uid), 0);
  const ino_t inode = status_of(ravo_json_path()).st_ino;
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string text;  // the store file afterwards
  };
  // First a run that changes nothing, which rewrites the file with the text it read from that
  // same file, then one that changes it.
  const std::vector<Case> cases = {
      {{"path", "a"}, "/x\n", old_text},
      {{"forget", "a"}, "Removed location named 'a'.\n", k_new_store},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    expect_run(c.args, {.wrapper = as_user(k_nobody_uid)},
               {.out = c.out, .err = "", .status = 0, .store = c.text});
    EXPECT_EQ(status_of(ravo_json_path()).st_ino, inode);
  }
  EXPECT_EQ(leftovers(home()), std::vector<std::string>{});
}

TEST_F(StoreFileE2eTest, ClosedHomeWithoutStoreCannotBeSaved) {
  open_sandbox_to(*this, 0);
  expect_run({"-l", "mark", "/tmp"}, {.wrapper = as_user(k_nobody_uid)},
             {.out = "Ravo data not found at '" + ravo_json_path() +
                     "'. Creating new, empty, data store.\nPath '/tmp' is now marked.\n",
              .err = "Could not write to Ravo store!: " +
                     os_error(13, "PermissionDenied", "Permission denied") + "\n",
              .status = 101});
  EXPECT_FALSE(ravo_json_exists());
  EXPECT_EQ(leftovers(home()), std::vector<std::string>{});
}

TEST_F(StoreFileE2eTest, FailedWriteKeepsTheOldStore) {
  // A file-size limit below the new text makes the write itself fail half-way.
  const std::string old_text = R"({"locations":{},"stack":[]})";
  expect_run({"set", "x", "/tmp"},
             {.store = old_text, .wrapper = {"/usr/bin/prlimit", "--fsize=30", "--"}},
             {.out = "Set location 'x' to '/tmp'.\n",
              .err = "Could not write to Ravo store!: " +
                     os_error(27, "FileTooLarge", "File too large") + "\n",
              .status = 101,
              .store = old_text});
  EXPECT_EQ(leftovers(home()), std::vector<std::string>{});
}

TEST_F(StoreFileE2eTest, PathThatIsNotUtf8CannotBeSavedAndLosesNothing) {
  // Every byte but NUL and '/', which no file name can hold.
  std::string name;
  for (int byte = 1; byte <= 0xFF; ++byte) {
    if (byte != '/') {
      name += static_cast<char>(byte);
    }
  }
  const std::string dir = work() + "/" + name;
  ASSERT_TRUE(make_dir(dir));
  const std::string before = R"({"locations":{"keep":"/tmp"},"mark":"/tmp","stack":["/tmp"]})";
  const std::string description = json_error("path contains invalid UTF-8 characters", 0, 0);
  // The parser refuses such bytes on the command line, so they come from the working directory.
  options().cwd = dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"set", "x"}, {"mark"}, {"push", "/tmp"}}) {
    SCOPED_TRACE(args.front());
    const RunResult r =
        expect_run(args, {.store = before},
                   {.err = "Cannot convert Ravo store to JSON!: " + description + "\n",
                    .status = 101,
                    .store = before});
    // The path is shown with U+FFFD for each piece that is not UTF-8.
    EXPECT_NE(r.out.find("\xEF\xBF\xBD"), std::string::npos) << r.out;
    EXPECT_EQ(leftovers(home()), std::vector<std::string>{});
  }
}

TEST_F(StoreFileE2eTest, LockFileBesideTheStoreDisturbsNothing) {
  const std::string lock = ravo_json_path() + ".lock";
  struct Case {
    std::string name;
    bool directory;       // a directory stands where the lock file goes
    std::string content;  // otherwise the lock file's content beforehand
  };
  const std::vector<Case> cases = {
      {"no lock file yet", false, ""},
      {"lock file with content", false, "not a lock\n"},
      {"directory at the lock path", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(lock);
    ::unlink(ravo_json_path().c_str());
    if (c.directory) {
      ASSERT_TRUE(make_dir(lock));
    } else if (!c.content.empty()) {
      ASSERT_TRUE(write_file(lock, c.content));
    }
    expect_run({"set", "x", "/tmp"}, {},
               {.out = "Set location 'x' to '/tmp'.\n",
                .err = "",
                .status = 0,
                .store = R"({"locations":{"x":"/tmp"},"mark":null,"stack":[]})"});
    // A save marks the lock file only while it has a temporary file, and any content found
    // there counts as such a mark: the file ends empty. A directory there stays a directory.
    if (c.directory) {
      EXPECT_TRUE(S_ISDIR(status_of(lock).st_mode));
    } else {
      EXPECT_EQ(read_file(lock), "");
    }
  }
}

TEST_F(StoreFileE2eTest, RunWaitsWhileAnotherHoldsTheLock) {
  const std::string lock = ravo_json_path() + ".lock";
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  std::atomic<bool> done = false;
  RunResult r;
  std::thread runner([&] {
    r = run("set", "x", "/tmp");
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const bool finished_early = done;
  const bool saved_early = ravo_json_exists();
  ::flock(fd, LOCK_UN);
  ::close(fd);
  runner.join();
  EXPECT_FALSE(finished_early);
  EXPECT_FALSE(saved_early);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_ravo_json(), R"({"locations":{"x":"/tmp"},"mark":null,"stack":[]})");
}

// A pipe or a socket at the store path counts as no store, and cannot hold one: every run ends at
// once with the save's report, and nothing is written into the pipe, even for a reader there.
TEST_F(StoreFileE2eTest, PipeOrSocketAtTheStorePathEndsEveryRunAtOnce) {
  const std::string save_failure =
      "Could not write to Ravo store!: " + os_error(29, "NotSeekable", "Illegal seek") + "\n";
  const std::string no_arguments =
      "ERROR: No arguments provided!\nHint: Use --help for a list of commands\n";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"no arguments", {}, "", no_arguments + save_failure},
      {"list",
       {"list", "--json"},
       "{\n  \"locations\": {},\n  \"mark\": null,\n  \"stack\": []\n}\n",
       save_failure},
      {"set", {"set", "x", "/tmp"}, "Set location 'x' to '/tmp'.\n", save_failure},
  };
  options().timeout = std::chrono::seconds(5);
  for (const bool socket_there : {false, true}) {
    for (const bool reader : {false, true}) {
      if (socket_there && reader) {
        continue;
      }
      for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (socket_there ? ", socket"
                               : reader     ? ", pipe with a reader"
                                            : ", pipe"));
        ::unlink(ravo_json_path().c_str());
        int held = -1;
        if (socket_there) {
          held = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
          sockaddr_un address{.sun_family = AF_UNIX, .sun_path = {}};
          ASSERT_LT(ravo_json_path().size(), sizeof address.sun_path);
          ravo_json_path().copy(address.sun_path, sizeof address.sun_path - 1);
          ASSERT_EQ(::bind(held, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        } else {
          ASSERT_EQ(::mkfifo(ravo_json_path().c_str(), 0600), 0);
          if (reader) {
            held = ::open(ravo_json_path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(held, 0);
          }
        }
        const RunResult r = expect_run(c.args, {}, {.out = c.out, .err = c.err, .status = 101});
        EXPECT_FALSE(r.timed_out);
        const struct stat after = status_of(ravo_json_path());
        EXPECT_TRUE(socket_there ? S_ISSOCK(after.st_mode) : S_ISFIFO(after.st_mode));
        if (reader) {
          char byte = 0;
          EXPECT_LE(::read(held, &byte, 1), 0) << "the store was written into the pipe";
        }
        if (held >= 0) {
          ::close(held);
        }
        EXPECT_EQ(leftovers(home()), std::vector<std::string>{});
      }
    }
  }
}

TEST_F(StoreFileE2eTest, KilledRunLeavesNoLockBehind) {
  constexpr const char* k_strace = "/usr/bin/strace";
  if (::access(k_strace, X_OK) != 0) {
    GTEST_SKIP() << "strace is not installed";
  }
  // Killed in the middle of its save, at the sync of its temporary file, holding the lock.
  const RunResult killed =
      run_program(k_strace,
                  {"-f", "-qq", "-o", "/dev/null", "-e", "inject=fsync:signal=KILL:when=1",
                   RAVO_BINARY, "set", "x", "/tmp"},
                  options());
  ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
  ASSERT_EQ(leftovers(home()).size(), 1u);

  options().timeout = std::chrono::seconds(5);
  expect_run({"set", "y", "/tmp"}, {},
             {.status = 0, .store = R"({"locations":{"y":"/tmp"},"mark":null,"stack":[]})"});
  EXPECT_EQ(leftovers(home()), std::vector<std::string>{});
}

}  // namespace
}  // namespace ravo::e2e
