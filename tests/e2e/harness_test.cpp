// Tests of the end-to-end harness itself, driving /bin/sh and /usr/bin/env instead of ravo.
#include "run_ravo.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo::e2e {
namespace {

using namespace std::chrono_literals;

/// The fixture with a shortcut for shell scripts run under the fixture's options.
class HarnessTest : public RavoTest {
 protected:
  /// Runs `sh -c script sh args...`.
  RunResult sh(const std::string& script, const std::vector<std::string>& args = {}) {
    // The "sh" after the script becomes $0, so `args` starts at $1 and "$@" holds exactly `args`.
    // Without it the first argument would be taken as $0 and go missing.
    std::vector<std::string> argv = {"-c", script, "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program("/bin/sh", argv, options());
  }
};

/// `parts` joined, each followed by a NUL byte (what `printf '%s\0' "$@"` prints).
std::string nul_terminated(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    joined += part;
    // Appended as a char: the literal "\0" would be read as an empty C string and add nothing. An
    // empty part still leaves its own NUL, so {"", "a"} gives the three bytes NUL, a, NUL.
    joined += '\0';
  }
  return joined;
}

/// The NUL-separated entries of `text`, sorted.
std::vector<std::string> sorted_entries(const std::string& text) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  // For "B=2\0A=1\0" this yields "B=2" and "A=1". The final NUL leaves `start` equal to the size,
  // so no empty entry is added at the end.
  while (start < text.size()) {
    const std::size_t end = text.find('\0', start);
    // Text after the last NUL is kept as an entry, so output that was cut short shows up in a
    // comparison instead of being dropped.
    if (end == std::string::npos) {
      entries.push_back(text.substr(start));
      break;
    }
    entries.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

/// Sets a variable in the test process itself and restores it afterwards.
struct ParentEnv {
  std::string name;
  // Empty when the variable was not set at all, which differs from being set to "". The destructor
  // uses this to choose between setenv and unsetenv.
  std::optional<std::string> saved;

  ParentEnv(std::string variable, const std::string& value) : name(std::move(variable)) {
    // The old value has to be copied before setenv runs, because the pointer from getenv may no
    // longer be valid once the variable is changed.
    if (const char* old = std::getenv(name.c_str())) {
      saved = old;
    }
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  // A copy would restore the variable a second time, possibly after someone else had changed it.
  ParentEnv(const ParentEnv&) = delete;
  ParentEnv& operator=(const ParentEnv&) = delete;
  ~ParentEnv() {
    if (saved) {
      ::setenv(name.c_str(), saved->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
};

TEST_F(HarnessTest, ExitStatusAndStreamsAreKeptApart) {
  struct Case {
    std::string script;
    std::string out;
    std::string err;
    int status;
  };
  // The explicit length 4 in the last case keeps the NUL, where a plain literal would end. The
  // case with e1, o1, e2 and o2 checks order within each stream; nothing is claimed about order
  // between the two.
  const std::vector<Case> cases = {
      {"printf 'out\\n'; printf 'err\\n' >&2; exit 3", "out\n", "err\n", 3},
      {"exit 0", "", "", 0},
      {"printf 'a\\nb'; exit 255", "a\nb", "", 255},
      {"printf e1 >&2; printf o1; printf e2 >&2; printf o2", "o1o2", "e1e2", 0},
      {"printf '\\r\\n\\000\\377' >&2; exit 1", "", std::string("\r\n\0\xff", 4), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const RunResult result = sh(c.script);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
    EXPECT_FALSE(result.signalled);
    EXPECT_FALSE(result.timed_out);
  }
}

TEST_F(HarnessTest, EnvironmentIsExactlyWhatWasAsked) {
  // Variables of the test process must never reach the child.
  const ParentEnv parent_term("TERM", "xterm-256color");
  // These must be named objects: a temporary would be destroyed at the end of its statement and
  // put the old value back before the loop runs.
  const ParentEnv parent_color("CLICOLOR_FORCE", "1");
  const ParentEnv parent_other("RAVO_HARNESS_PARENT_ONLY", "leak");

  struct Case {
    std::string name;
    std::function<void(HarnessTest&)> change;
    std::vector<std::string> expected;
  };
  const std::string home_entry = "HOME=" + home();
  // The expected lists must be in the byte order that sorted_entries produces. CLICOLOR=0 comes
  // before CLICOLOR_FORCE=1 because '=' sorts before '_'.
  const std::vector<Case> cases = {
      {"defaults", [](HarnessTest&) {}, {home_entry, "PATH=/usr/bin:/bin"}},
      {"colour variables and SHELL set",
       [](HarnessTest& t) {
         t.set_env("NO_COLOR", "1");
         t.set_env("CLICOLOR", "0");
         t.set_env("CLICOLOR_FORCE", "1");
         t.set_env("TERM", "dumb");
         t.set_env("CI", "true");
         t.set_env("SHELL", "/bin/zsh");
       },
       {"CI=true", "CLICOLOR=0", "CLICOLOR_FORCE=1", home_entry, "NO_COLOR=1", "PATH=/usr/bin:/bin",
        "SHELL=/bin/zsh", "TERM=dumb"}},
      {"set to empty values",
       [](HarnessTest& t) {
         for (const char* name :
              {"NO_COLOR", "CLICOLOR", "CLICOLOR_FORCE", "TERM", "CI", "SHELL", "HOME"}) {
           t.set_env(name, "");
         }
       },
       {"CI=", "CLICOLOR=", "CLICOLOR_FORCE=", "HOME=", "NO_COLOR=", "PATH=/usr/bin:/bin",
        "SHELL=", "TERM="}},
      {"HOME elsewhere",
       [](HarnessTest& t) { t.set_env("HOME", "/elsewhere"); },
       {"HOME=/elsewhere", "PATH=/usr/bin:/bin"}},
      {"HOME removed", [](HarnessTest& t) { t.unset_env("HOME"); }, {"PATH=/usr/bin:/bin"}},
      {"set, then removed again",
       [](HarnessTest& t) {
         t.set_env("NO_COLOR", "1");
         t.unset_env("NO_COLOR");
         t.unset_env("CI");
       },
       {home_entry, "PATH=/usr/bin:/bin"}},
      {"odd bytes in a value",
       [](HarnessTest& t) { t.set_env("ODD", "a=b c\n\xff\xfe"); },
       {home_entry, "ODD=a=b c\n\xff\xfe", "PATH=/usr/bin:/bin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from the defaults again. Otherwise the SHELL and TERM set by the second
    // case would still be present in "HOME elsewhere".
    options().env = default_env(home());
    c.change(*this);
    // env is run directly because a shell may add variables of its own, such as PWD. With -0 the
    // entries end in NUL, so the newline inside ODD does not split its entry in two.
    const RunResult result = run_program("/usr/bin/env", {"-0"}, options());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(sorted_entries(result.out), c.expected);
  }
}

TEST_F(HarnessTest, HomeAsTheShellSeesIt) {
  // ${HOME+set} expands to "set" even when HOME is empty, which separates an empty HOME from a
  // missing one. The brackets make the empty value visible as "[]".
  const std::string script =
      R"(if [ "${HOME+set}" ]; then printf '[%s]' "$HOME"; else printf unset; fi)";
  EXPECT_EQ(sh(script).out, "[" + home() + "]");
  // Changes to the environment last for the rest of the test, so these steps build on each other
  // and their order matters.
  set_env("HOME", "");
  EXPECT_EQ(sh(script).out, "[]");
  unset_env("HOME");
  EXPECT_EQ(sh(script).out, "unset");
}

TEST_F(HarnessTest, WorkingDirectoryIsPerRun) {
  // pwd -P prints the path with symlinks resolved, so these comparisons hold only while work() and
  // home() are free of symlinks themselves.
  EXPECT_EQ(sh("pwd -P").out, work() + "\n");
  options().cwd = home();
  EXPECT_EQ(sh("pwd -P").out, home() + "\n");
  ASSERT_TRUE(make_dir("deeper/still"));
  options().cwd = resolve("deeper/still");
  EXPECT_EQ(sh("pwd -P").out, work() + "/deeper/still\n");

  options().cwd = work() + "/missing";
  // Declared outside the macro so that it can be checked afterwards. EXPECT_NONFATAL_FAILURE
  // passes when its statement raises exactly one non-fatal failure containing the given text.
  RunResult result;
  EXPECT_NONFATAL_FAILURE(result = sh("pwd"), "could not run");
  EXPECT_EQ(result.status, -1);
  EXPECT_EQ(result.out, "");
}

TEST_F(HarnessTest, PseudoTerminalOnEachStreamIndependently) {
  // Also shows that output processing is off: "\n" arrives without a "\r".
  const std::string script =
      "r=; test -t 0 && r=${r}0; test -t 1 && r=${r}1; test -t 2 && r=${r}2; "
      "printf 'out:%s\\n' \"$r\"; printf 'err:%s\\n' \"$r\" >&2";
  struct Case {
    bool out_tty;
    bool err_tty;
    // The digits of the descriptors the shell finds to be terminals, in order: both set gives
    // "12". A "0" is in no expected value, so a terminal on stdin would fail the case.
    std::string flags;
  };
  for (const Case& c : std::vector<Case>{
           {false, false, ""}, {true, false, "1"}, {false, true, "2"}, {true, true, "12"}}) {
    SCOPED_TRACE("stdout tty " + std::to_string(c.out_tty) + ", stderr tty " +
                 std::to_string(c.err_tty));
    options().stdout_tty = c.out_tty;
    options().stderr_tty = c.err_tty;
    const RunResult result = sh(script);
    EXPECT_EQ(result.out, "out:" + c.flags + "\n");
    EXPECT_EQ(result.err, "err:" + c.flags + "\n");
    EXPECT_EQ(result.status, 0);
  }
}

TEST_F(HarnessTest, TwoTerminalsAreSeparateAndSizedAsAsked) {
  options().stdout_tty = true;
  options().stderr_tty = true;
  options().tty_columns = 123;
  // $$ stays the pid of the main shell inside $(...), so the links show the script's own
  // descriptors and not the pipe of the substitution. stty works on its stdin, which is /dev/null
  // here, hence <&2. It prints rows before columns.
  const RunResult result =
      sh("printf '%s\\n' \"$(readlink /proc/$$/fd/0)\" \"$(readlink /proc/$$/fd/1)\" "
         "\"$(readlink /proc/$$/fd/2)\"; stty size <&2");
  ASSERT_EQ(result.status, 0) << result.err;
  std::string out = result.out;
  std::replace(out.begin(), out.end(), '\n', '\0');
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Collects the pieces that end in a separator; text after the last one is dropped. "a\nb\n"
  // gives "a" and "b".
  for (std::size_t end = out.find('\0'); end != std::string::npos;
       start = end + 1, end = out.find('\0', start)) {
    lines.push_back(out.substr(start, end - start));
  }
  // Fatal on purpose: the checks below index lines[0] to lines[3].
  ASSERT_EQ(lines.size(), 4u) << result.out;
  EXPECT_EQ(lines[0], "/dev/null");
  EXPECT_TRUE(lines[1].starts_with("/dev/pts/")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("/dev/pts/")) << lines[2];
  EXPECT_NE(lines[1], lines[2]);
  EXPECT_EQ(lines[3], "24 123");
}

TEST_F(HarnessTest, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // stderr fills up first and stays ahead: a reader that waited for stdout alone would hang.
  constexpr std::size_t k_chunk = 1'500'000;
  const std::string script =
      "head -c 1500000 /dev/zero | tr '\\000' e >&2; head -c 1500000 /dev/zero | tr '\\000' o; "
      "head -c 1500000 /dev/zero | tr '\\000' e >&2";
  options().timeout = 20s;
  for (const bool tty : {false, true}) {
    SCOPED_TRACE(tty ? "terminals" : "pipes");
    options().stdout_tty = tty;
    options().stderr_tty = tty;
    const RunResult result = sh(script);
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.out.size(), k_chunk);
    EXPECT_EQ(result.err.size(), 2 * k_chunk);
    // With the size already checked, a matching count means each byte is the expected letter. A
    // "\r" added by a terminal or a byte from the other stream would break one of the two.
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), 'o'),
              static_cast<std::ptrdiff_t>(k_chunk));
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), 'e'),
              static_cast<std::ptrdiff_t>(2 * k_chunk));
  }
}

TEST_F(HarnessTest, StandardInput) {
  std::string big(3'000'000, 'x');
  // Letters at uneven steps make lost or reordered blocks visible, which a run of plain 'x' would
  // hide. Offsets 0, 997, 1994 and 2991 get 'a', 'j', 's' and 'b'.
  for (std::size_t i = 0; i < big.size(); i += 997) {
    big[i] = static_cast<char>('a' + i % 26);
  }
  struct Case {
    std::string name;
    // No value and an empty string are different requests: the first gives the child /dev/null,
    // the second a pipe that is at its end straight away.
    std::optional<std::string> data;
    std::string script;
    std::string out;
    int status;
  };
  const std::vector<Case> cases = {
      {"none: /dev/null", std::nullopt, "cat; readlink /proc/$$/fd/0", "/dev/null\n", 0},
      {"empty", "", "cat; test -p /dev/stdin && echo pipe", "pipe\n", 0},
      {"bytes", std::string("line\n\xff\0end", 10), "cat", std::string("line\n\xff\0end", 10), 0},
      // Written while the child writes it back, so neither side may wait for the other.
      {"larger than any pipe buffer", big, "cat", big, 0},
      // The child never reads: the harness must not die of SIGPIPE or wait forever.
      {"ignored by the child", big, "exit 4", "", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    options().stdin_data = c.data;
    const RunResult result = sh(c.script);
    EXPECT_EQ(result.status, c.status) << result.err;
    // Compared inside EXPECT_TRUE so that a mismatch reports a byte count instead of printing up
    // to 3 MB of data.
    EXPECT_TRUE(result.out == c.out) << "stdout has " << result.out.size() << " bytes";
  }
}

TEST_F(HarnessTest, ArgumentsArePassedThroughExactly) {
  const std::vector<std::string> args = {"",    "\xff\xfe", "\xc3\x28", "a b", "  ", "\n",
                                         "*",   "$HOME",    "-n",       "--",  "é",  "\x01\x7f",
                                         "'\"", "",         "\\",       "~",   "a=b"};
  // printf repeats its format until the arguments run out, so each one comes back followed by a
  // NUL. That keeps empty arguments and those holding a newline distinct.
  const RunResult result = sh("printf '%s\\000' \"$@\"", args);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, nul_terminated(args));
}

TEST_F(HarnessTest, ManyAndLongArguments) {
  std::vector<std::string> many;
  // "a0" to "a99999" come to 688,890 bytes including their NULs, so this case is about the number
  // of arguments and not the length of one.
  for (int i = 0; i < 100'000; ++i) {
    many.push_back("a" + std::to_string(i));
  }
  RunResult result = sh("printf '%s\\000' \"$@\"", many);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(result.out == nul_terminated(many)) << "stdout has " << result.out.size() << " bytes";

  // Eight arguments of the longest length Linux accepts: 1 MB in all.
  std::vector<std::string> longest;
  // 'a' to 'h' gives the eight arguments, each with its own letter, so that swapped or mixed
  // arguments are noticed.
  for (char c = 'a'; c < 'i'; ++c) {
    // With its closing NUL each string takes 131,072 bytes, which is the Linux limit for a single
    // argument with 4 KiB pages.
    longest.push_back(std::string(131'071, c));
  }
  result = sh("printf '%s\\000' \"$@\"", longest);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(result.out == nul_terminated(longest))
      << "stdout has " << result.out.size() << " bytes";
}

TEST_F(HarnessTest, ArgumentsThatCannotBePassedFailTheTest) {
  RunResult result;
  // One byte longer than the longest argument accepted in ManyAndLongArguments. The expected text
  // is the system's message for E2BIG.
  EXPECT_NONFATAL_FAILURE(result = sh("exit 0", {std::string(131'072, 'x')}),
                          "Argument list too long");
  EXPECT_EQ(result.status, -1);
  // The length 3 keeps the NUL inside the string. As a C string the argument would end after "a",
  // so it has to be refused, not shortened.
  EXPECT_NONFATAL_FAILURE(result = sh("exit 0", {std::string("a\0b", 3)}), "NUL byte");
  EXPECT_EQ(result.status, -1);
  // An entry "BAD=NAME=x" would be read as BAD with the value "NAME=x". The variable stays set and
  // makes later runs fail too, so this step comes last.
  set_env("BAD=NAME", "x");
  EXPECT_NONFATAL_FAILURE(result = sh("exit 0"), "cannot be passed");
  EXPECT_EQ(result.status, -1);
}

TEST_F(HarnessTest, SignalExitIsReported) {
  struct Case {
    std::string script;
    int status;
    bool signalled;
    int signal;
  };
  // Death by a signal is reported as 128 plus its number, as shells do. SIGTERM is 15, so the
  // first and last cases both have status 143 and differ only in `signalled` and `signal`.
  const std::vector<Case> cases = {
      {"kill -TERM $$", 128 + SIGTERM, true, SIGTERM},
      {"kill -KILL $$", 128 + SIGKILL, true, SIGKILL},
      {"printf partial; kill -SEGV $$", 128 + SIGSEGV, true, SIGSEGV},
      // The same number from a plain exit is not a signal.
      {"exit 143", 143, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const RunResult result = sh(c.script);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.signalled, c.signalled);
    EXPECT_EQ(result.signal, c.signal);
    EXPECT_FALSE(result.timed_out);
  }
  EXPECT_EQ(sh("printf partial; kill -SEGV $$").out, "partial");
}

TEST_F(HarnessTest, ChildStartsWithDefaultSignalHandling) {
  // A test process that ignores or blocks a signal must not pass that on.
  struct sigaction ignore {};
  // Ignored signals and the signal mask both survive exec, so a child would inherit them unless
  // they are reset before the program starts.
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved_int {};
  ASSERT_EQ(::sigaction(SIGINT, &ignore, &saved_int), 0);
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigset_t saved_mask;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, &saved_mask), 0);

  // If the signal takes effect the shell dies before reaching exit 0. If it were still ignored or
  // blocked, the run would end normally with status 0.
  const RunResult interrupted = sh("kill -INT $$; exit 0");
  const RunResult user = sh("kill -USR1 $$; exit 0");

  ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
  ::sigaction(SIGINT, &saved_int, nullptr);
  // Checked once the test process has its own handling back. SIGINT is 2, so the expected status
  // is 130.
  EXPECT_TRUE(interrupted.signalled);
  EXPECT_EQ(interrupted.status, 128 + SIGINT);
  EXPECT_TRUE(user.signalled);
  EXPECT_EQ(user.status, 128 + SIGUSR1);
}

TEST_F(HarnessTest, TimeoutKillsTheChildAndFailsTheTest) {
  // The expected message below contains "300 ms", so the two have to change together.
  options().timeout = 300ms;
  const std::vector<std::string> scripts = {
      "printf started; sleep 30",
      // Both streams closed: the wait for the exit status must be bounded too.
      "exec >&- 2>&-; sleep 30",
      // The shell is gone but what it started still holds stdout open.
      "sleep 30 & exit 0",
  };
  for (const std::string& script : scripts) {
    SCOPED_TRACE(script);
    const auto start = std::chrono::steady_clock::now();
    RunResult result;
    EXPECT_NONFATAL_FAILURE(result = sh(script), "timed out after 300 ms");
    // Far above 300 ms to allow for a slow machine, yet well below the 30 s sleep, so a harness
    // that waited for the sleep to finish would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(result.timed_out);
  }
  RunResult result;
  EXPECT_NONFATAL_FAILURE(result = sh("printf started; sleep 30"), "stdout so far: \"started\"");
  // Checked for this script and not in the loop, because the shell of the third script there exits
  // by itself before the timeout.
  EXPECT_TRUE(result.signalled);
  EXPECT_EQ(result.status, 128 + SIGKILL);
  EXPECT_EQ(result.out, "started");

  // What the child started is killed with it.
  EXPECT_NONFATAL_FAILURE(result = sh("sleep 30 & echo $!; wait"), "timed out");
  // The script prints the pid of the background sleep and then waits, so output "1234\n" leads to
  // /proc/1234/stat.
  const std::string stat_path = "/proc/" + result.out.substr(0, result.out.find('\n')) + "/stat";
  ASSERT_GT(result.out.size(), 1u);
  bool gone = false;
  // Polls for up to 200 times 10 ms, about two seconds, since a killed process can take a moment
  // to disappear.
  for (int i = 0; i < 200 && !gone; ++i) {
    // Killed but not yet reaped by its new parent counts as gone: state Z.
    const std::optional<std::string> stat = read_file(stat_path);
    // The state letter follows the command name in parentheses, as in "1234 (sleep) Z". A missing
    // file means the process has been reaped already.
    gone = !stat || stat->find(") Z ") != std::string::npos;
    if (!gone) {
      std::this_thread::sleep_for(10ms);
    }
  }
  EXPECT_TRUE(gone) << "the background sleep outlived the timeout: " << stat_path;
}

TEST_F(HarnessTest, SandboxIsFreshAndCanonical) {
  char* resolved = ::realpath(root().c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  // root() must equal its own resolved path, because other tests compare it with what pwd -P
  // prints.
  EXPECT_EQ(root(), resolved);
  std::free(resolved);
  EXPECT_EQ(home(), root() + "/home");
  EXPECT_EQ(work(), root() + "/cwd");
  const char* tmpdir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. The base is resolved below because it may be a symlink while
  // root() is already canonical.
  const std::string base = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  char* base_resolved = ::realpath(base.c_str(), nullptr);
  ASSERT_NE(base_resolved, nullptr);
  EXPECT_TRUE(root().starts_with(std::string(base_resolved) + "/")) << root();
  std::free(base_resolved);
  // Given two directories, ls prints a "name:" heading for each with a blank line between them.
  // The expected text has nothing under either heading, and -A would have shown hidden files.
  const RunResult listing = sh("ls -A \"$1\"; ls -A \"$1/cwd\" \"$1/home\"", {root()});
  EXPECT_EQ(listing.out, "cwd\nhome\n" + work() + ":\n\n" + home() + ":\n");
}

TEST_F(HarnessTest, FileHelpers) {
  EXPECT_FALSE(ravo_json_exists());
  EXPECT_EQ(read_ravo_json(), std::nullopt);
  EXPECT_FALSE(ravocmd_exists());
  EXPECT_EQ(read_ravocmd(), std::nullopt);
  ASSERT_TRUE(write_ravo_json("{\"v\":1}\n"));
  ASSERT_TRUE(write_ravocmd("cd '/x'\n"));
  EXPECT_EQ(sh("cat \"$HOME/.ravo.json\" \"$HOME/.ravocmd\"").out, "{\"v\":1}\ncd '/x'\n");
  EXPECT_EQ(ravo_json_path(), home() + "/.ravo.json");
  EXPECT_EQ(ravocmd_path(), home() + "/.ravocmd");
  ASSERT_TRUE(sh("printf 'cd /y' > \"$HOME/.ravocmd\"").status == 0);
  EXPECT_EQ(read_ravocmd(), "cd /y");
  EXPECT_TRUE(ravo_json_exists());

  // Relative paths live in work(); parents are created; bytes are kept exactly.
  const std::string bytes("x\0\xff\n", 4);
  ASSERT_TRUE(write_file("a/b/c.txt", bytes));
  EXPECT_EQ(read_file(work() + "/a/b/c.txt"), bytes);
  ASSERT_TRUE(write_file("a/b/c.txt", "shorter"));
  EXPECT_EQ(read_file("a/b/c.txt"), "shorter");
  EXPECT_EQ(read_file("a/missing"), std::nullopt);
  // A path that runs through a regular file also reads as missing and does not fail the test.
  EXPECT_EQ(read_file("a/b/c.txt/below"), std::nullopt);

  ASSERT_TRUE(make_dir("d/e"));
  ASSERT_TRUE(make_dir(home() + "/project"));
  // The target comes first and is stored as given, so a relative one is resolved from the link's
  // own directory.
  ASSERT_TRUE(make_symlink("../nowhere", "links/dangling"));
  ASSERT_TRUE(make_symlink(home() + "/project", "links/project"));
  const RunResult check =
      sh("test -d d/e && test -d \"$HOME/project\" && readlink links/dangling && "
         "cd links/project && pwd -P");
  EXPECT_EQ(check.out, "../nowhere\n" + home() + "/project\n");
  // The link itself counts, even though its target does not exist.
  EXPECT_TRUE(exists("links/dangling"));
  EXPECT_FALSE(exists("links/absent"));
}

/// A second sandbox driven by hand, to watch its removal.
class ManualSandbox : public RavoTest {
 public:
  using RavoTest::SetUp;
  using RavoTest::TearDown;
  /// Nothing: the sandbox is driven by hand from another test.
  void TestBody() override {}
};

// The locked directories matter only without root, which ignores permission bits.
TEST_F(HarnessTest, SandboxIsRemovedAfterAPassingTestEvenWhenLocked) {
  ASSERT_TRUE(write_file("outside.txt", "kept"));
  // gtest does not run this object, so SetUp and TearDown are called by hand, which lets the test
  // look at what is left after the removal.
  ManualSandbox sandbox;
  sandbox.SetUp();
  ASSERT_FALSE(HasFailure());
  const std::string other_root = sandbox.root();
  // Fatal, because with a shared root the TearDown below would work on this test's own directory.
  ASSERT_NE(other_root, root());
  ASSERT_TRUE(sandbox.write_file("locked/inner/file", "x"));
  // Points out of the second sandbox into this test's work(). A removal that followed links would
  // delete outside.txt.
  ASSERT_TRUE(sandbox.make_symlink(work(), "link-out"));
  // The inner directory is locked first: once "locked" has mode 0, a user other than root can no
  // longer reach anything below it.
  ASSERT_EQ(::chmod((other_root + "/cwd/locked/inner").c_str(), 0), 0);
  ASSERT_EQ(::chmod((other_root + "/cwd/locked").c_str(), 0), 0);
  sandbox.TearDown();
  EXPECT_FALSE(exists(other_root));
  // The symlink went, not what it pointed to.
  EXPECT_EQ(read_file("outside.txt"), "kept");
}

TEST(StripAnsi, RemovesEscapeSequencesOnly) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // The literals around "7saved" and "8" are split because \x takes every hex digit that follows,
  // so "\x1b7" would be one escape. The link case ends one sequence with BEL and the other with
  // ESC and a backslash. The last two cases show that a sequence cut off by the end of the text is
  // dropped.
  const std::vector<Case> cases = {
      {"plain text\n", "plain text\n"},
      {"\x1b[1;31merror:\x1b[0m bad", "error: bad"},
      {"\x1b[38;2;255;0;0mred\x1b[39m\x1b[K", "red"},
      {"\x1b]8;;https://example.org\x07link\x1b]8;;\x1b\\", "link"},
      {"\x1b"
       "7saved\x1b"
       "8",
       "saved"},
      {"caf\xc3\xa9 \xff", "caf\xc3\xa9 \xff"},
      {"end\x1b", "end"},
      {"cut\x1b[1;3", "cut"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(strip_ansi(c.input), c.expected);
  }
}

}  // namespace
}  // namespace ravo::e2e
