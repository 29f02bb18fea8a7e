// End-to-end harness: runs a program as a user's shell would, with an explicit environment.
#pragma once

#include <chrono>
#include <concepts>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace ravo::e2e {

/// The whole environment of a child process: variable name to value (values may be empty).
using Environment = std::map<std::string, std::string>;

/// How to run a program. The child sees nothing of the test process's own environment.
struct RunOptions {
  Environment env;                            // the child's complete environment
  std::string cwd;                            // working directory; empty keeps the caller's
  std::optional<std::string> stdin_data;      // fed through a pipe; absent means /dev/null
  bool stdout_tty = false;                    // stdout on a pseudo-terminal instead of a pipe
  bool stderr_tty = false;                    // stderr on its own pseudo-terminal
  unsigned short tty_columns = 80;            // width the pseudo-terminals report
  std::chrono::milliseconds timeout{30'000};  // after this the child is killed, the test fails
};

/// What a finished run produced.
struct RunResult {
  std::string out;         // everything written to standard output
  std::string err;         // everything written to standard error
  int status = -1;         // exit code, 128 + signal when killed, -1 when it could not start
  bool signalled = false;  // the child was ended by a signal
  int signal = 0;          // that signal, 0 when the child exited
  bool timed_out = false;  // the harness killed the child because the timeout passed
};

/// The environment a run starts from: PATH=/usr/bin:/bin and HOME=`home`, nothing else.
Environment default_env(std::string_view home);

/// Runs `path` (argv[0] is `path` itself, then `args`) as `options` say, collects both output
/// streams and waits for it. A launch failure or a timeout records a test failure.
RunResult run_program(const std::string& path, const std::vector<std::string>& args,
                      const RunOptions& options);

/// run_program on the ravo binary under test.
RunResult run_ravo(const std::vector<std::string>& args, const RunOptions& options);

/// `text` without ANSI escape sequences (CSI such as colours, OSC, and two-byte escapes).
std::string strip_ansi(std::string_view text);

/// A file before or after a run: left alone (before) or not checked (after) by default, absent,
/// or holding exactly a text.
class FileState {
 public:
  FileState() = default;
  FileState(std::string text) : kind_(Kind::text), text_(std::move(text)) {}  // NOLINT
  FileState(const char* text) : FileState(std::string(text)) {}               // NOLINT
  FileState(std::string_view text) : FileState(std::string(text)) {}          // NOLINT
  /// No file at all.
  static FileState absent() { return FileState(Kind::absent); }
  /// `text` when there is one, otherwise absent.
  static FileState text_or_absent(const std::optional<std::string>& text) {
    return text ? FileState(*text) : absent();
  }

  /// Whether this names a state at all (an absent file or a text).
  bool given() const { return kind_ != Kind::any; }
  /// The text, or nullopt for an absent file; only for a given state.
  std::optional<std::string> text() const {
    return kind_ == Kind::text ? std::optional<std::string>(text_) : std::nullopt;
  }

 private:
  enum class Kind { any, absent, text };
  explicit FileState(Kind kind) : kind_(kind) {}
  Kind kind_ = Kind::any;
  std::string text_;
};

/// What a run starts from, on top of the fixture's options. Directories and files are named
/// as RavoTest::resolve takes them: absolute, or under the work directory.
struct Fixture {
  FileState store;                                         // the store file before the run
  FileState command_file;                                  // the command file before the run
  std::vector<std::string> dirs;                           // created first
  std::vector<std::pair<std::string, std::string>> files;  // path and text, written first
  Environment env;                                         // added to the run's environment
  std::string cwd;                                         // where the run starts; empty: options()
  bool cwd_removed = false;  // a shell enters `cwd` and removes it before starting ravo
  // A program and its first arguments that start ravo (as strace or setpriv do): ravo's path
  // and arguments follow them. Empty: ravo runs directly.
  std::vector<std::string> wrapper;
  // Another build of ravo to run in place of the one under test (one a preload can reach, for
  // instance); empty: the one under test.
  std::string program;
};

/// What a run must produce; anything left unset is not checked.
struct Expected {
  std::optional<std::string> out;
  std::optional<std::string> err;
  std::optional<int> status;
  FileState store;         // the store file afterwards
  FileState command_file;  // the command file afterwards
};

/// One row of a table of runs: a name for SCOPED_TRACE, the arguments, what the run starts from
/// and what it must produce.
struct RunCase {
  std::string label;
  std::vector<std::string> args;
  Fixture fixture;
  Expected expected;
};

/// A stale command file that every run past parsing must remove.
inline constexpr std::string_view k_stale_cmd = "cd /stale\n\n";

/// The description of an operating-system error, as fatal reports show it.
inline std::string os_error(int code, std::string_view kind, std::string_view message) {
  return "Os { code: " + std::to_string(code) + ", kind: " + std::string(kind) + ", message: \"" +
         std::string(message) + "\" }";
}

/// The fatal report of set and mark for a path that does not resolve, for `reason`.
inline std::string resolve_failure(std::string_view reason) {
  return "Could not resolve path!: \"" + std::string(reason) + "\"\n";
}

/// Per-test sandbox: a fresh temporary directory holding `home/` and `cwd/`, removed after the
/// test unless it failed. Runs use HOME=home(), PATH=/usr/bin:/bin and the work directory. The
/// helpers are public so that lambdas and free functions in tests can use them too.
class RavoTest : public ::testing::Test {
 protected:
  /// Creates the temporary directory and the default options (fails the test if it cannot).
  void SetUp() override;
  /// Removes the temporary directory, or names it on stderr when the test failed.
  void TearDown() override;

 public:
  /// The temporary directory holding home/ and cwd/ (absolute, symlinks resolved).
  const std::string& root() const { return root_; }
  /// The HOME of runs.
  const std::string& home() const { return home_; }
  /// The default working directory of runs.
  const std::string& work() const { return work_; }

  /// Options of the following runs; tests may change any field (tty, stdin, cwd, timeout...).
  RunOptions& options() { return options_; }
  /// Sets `name` to `value` (which may be empty) in the environment of the following runs.
  void set_env(const std::string& name, const std::string& value);
  /// Removes `name` from the environment of the following runs.
  void unset_env(const std::string& name);

  /// Runs ravo with `args` and the fixture's options.
  RunResult run(const std::vector<std::string>& args);
  /// Runs ravo with each argument given separately: run("add", name).
  template <typename... Args>
  requires(std::convertible_to<const Args&, std::string_view>&&...) RunResult
      run(const Args&... args) {
    return run(std::vector<std::string>{std::string(std::string_view(args))...});
  }

  /// Prepares `fixture`, runs ravo with `args` and checks each expectation that is set. Callers
  /// name the case with SCOPED_TRACE; the result is returned for checks of their own.
  RunResult expect_run(const std::vector<std::string>& args, const Fixture& fixture,
                       const Expected& expected);

  /// `path` itself when absolute, otherwise resolved against work().
  std::string resolve(std::string_view path) const;
  /// The contents of a file, or nullopt when it does not exist (other errors fail the test).
  std::optional<std::string> read_file(std::string_view path) const;
  /// Whether something (even a dangling symlink) exists at `path`.
  bool exists(std::string_view path) const;
  /// Writes `content` to a file, creating missing parent directories; false after a failure.
  bool write_file(std::string_view path, std::string_view content);
  /// Creates a directory and its missing parents; false after a failure.
  bool make_dir(std::string_view path);
  /// Creates a symlink at `link` whose target is `target`, stored exactly as given.
  bool make_symlink(std::string_view target, std::string_view link);

  /// home()/.ravo.json, the stored state.
  std::string ravo_json_path() const;
  /// The stored state, or nullopt when there is none.
  std::optional<std::string> read_ravo_json() const { return read_file(ravo_json_path()); }
  /// Replaces the stored state with `content`.
  bool write_ravo_json(std::string_view content) { return write_file(ravo_json_path(), content); }
  /// Whether the stored state exists.
  bool ravo_json_exists() const { return exists(ravo_json_path()); }

  /// home()/.ravocmd, the command the shell function runs after ravo.
  std::string ravocmd_path() const;
  /// The command file, or nullopt when there is none.
  std::optional<std::string> read_ravocmd() const { return read_file(ravocmd_path()); }
  /// Replaces the command file with `content`.
  bool write_ravocmd(std::string_view content) { return write_file(ravocmd_path(), content); }
  /// Whether the command file exists.
  bool ravocmd_exists() const { return exists(ravocmd_path()); }

  /// The load line of debug level 1 and up, for an existing store file.
  std::string loaded_line() const { return "Loaded data from '" + ravo_json_path() + "'\n"; }
  /// The line goto_path adds at debug level 1 and up.
  std::string wrote_cmd_line() const { return "Wrote command file to '" + ravocmd_path() + "'.\n"; }
  /// The save line of debug level 2 and up.
  std::string wrote_store_line() const { return "Wrote Ravo store to " + ravo_json_path() + ".\n"; }
  /// `path` under work(), or work() itself for the empty text.
  std::string at(std::string_view path) const {
    return path.empty() ? work() : work() + "/" + std::string(path);
  }

 private:
  std::string root_;
  std::string home_;
  std::string work_;
  RunOptions options_;
};

}  // namespace ravo::e2e
