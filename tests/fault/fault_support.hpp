// What the end-to-end fault tests share: the fixture with large stores, the fault shim and runs
// as the unprivileged user, children started without waiting, mounts, and a watch on the save's
// temporary files.
#pragma once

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

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A sanitized binary makes every run several times slower; the loops shrink to keep the suite
// short.
#if defined(RAVO_SANITIZED_BINARY)
inline constexpr int k_slowdown = 4;
#else
inline constexpr int k_slowdown = 1;
#endif

// The unprivileged account that every Debian system has.
inline constexpr uid_t k_nobody = 65534;

// The fatal report of a failed save.
inline std::string save_failure(std::string_view description) {
  return "Could not write to Ravo store!: " + std::string(description) + "\n";
}

inline const std::string k_enospc = os_error(28, "StorageFull", "No space left on device");

// The names of the save's temporary files in `dir`.
inline std::vector<std::string> temp_files(const std::string& dir) {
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
inline std::expected<RavoStore, std::string> read_store(const std::string& path) {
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
inline bool same_store(const RavoStore& a, const RavoStore& b) {
  return a.locations == b.locations && a.mark == b.mark && a.stack == b.stack;
}

// The compact text of `store`.
inline std::string store_text(const RavoStore& store) {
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
inline Child start_ravo(const std::vector<std::string>& args, const Environment& env,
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
inline int wait_for(const Child& child) {
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The whole content of a file, or "" when there is none.
inline std::string slurp(const std::string& path) {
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

  // A run of the dynamically linked build of ravo (RAVO_DYNAMIC_BINARY), which a preload
  // reaches, with the fault shim preloaded and `faults` set.
  static Fixture shimmed(const Environment& faults) {
    Fixture fixture{.program = RAVO_DYNAMIC_BINARY};
    fixture.env["LD_PRELOAD"] = RAVO_FAULT_SHIM;
    // A sanitized ravo wants its runtime first among the libraries; the shim needs no checking.
    fixture.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    for (const auto& [name, value] : faults) {
      fixture.env[name] = value;
    }
    return fixture;
  }

  // The options of a shimmed run (as above) made with run_program.
  RunOptions shim_options(const Environment& faults) {
    RunOptions run_options = options();
    for (const auto& [name, value] : shimmed(faults).env) {
      run_options.env[name] = value;
    }
    return run_options;
  }

  // The command line that starts ravo as the unprivileged user.
  static std::vector<std::string> as_nobody() {
    const std::string id = std::to_string(k_nobody);
    return {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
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

}  // namespace ravo::e2e
