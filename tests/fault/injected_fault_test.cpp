// Single system calls made to fail with strace: a store that cannot be examined, lost output, the
// in-place rewrite, a temporary file that cannot be removed and a command file that cannot be
// written. Each must end as a failure that loses nothing and leaves no move behind.
#include "fault_support.hpp"
#include "run_ravo.hpp"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo::e2e {
namespace {

constexpr const char* k_strace = "/usr/bin/strace";

// One call to make fail: the `occurrence`th call of `syscall` (from 1) whose trace line, with
// the paths of descriptors shown, holds `mark`.
struct Fault {
  std::string syscall;
  int error;
  std::string mark;
  int occurrence = 1;
};

// What a fault table row expects of the store file afterwards.
enum class StoreAfter { old_text, new_text };

const std::string k_eio = os_error(5, "Uncategorized", "Input/output error");

class InjectedFaultTest : public RavoTest {
 protected:
  void SetUp() override {
    RavoTest::SetUp();
    if (::access(k_strace, X_OK) != 0) {
      // A missing package is a reason to skip only where not every tool is asked for.
      const char* require = std::getenv("RAVO_TEST_REQUIRE_TOOLS");
      if (require != nullptr && *require != '\0') {
        FAIL() << "strace is not installed, and RAVO_TEST_REQUIRE_TOOLS asks for every tool";
      }
      GTEST_SKIP() << "strace is not installed";
    }
    // A sanitized ravo's leak check cannot run under ptrace and would end every run with a
    // failure of its own.
    set_env("ASAN_OPTIONS", "detect_leaks=0");
  }

 public:
  // The store every row starts from: five locations whose directories exist.
  std::string old_store() const {
    std::string text = R"({"locations":{)";
    for (int i = 1; i <= 5; ++i) {
      text += (i > 1 ? "," : "") + std::string(R"("site)") + std::to_string(i) + R"(":")" +
              at("site" + std::to_string(i)) + R"(")";
    }
    return text + R"(},"mark":null,"stack":[]})";
  }

  // The old store after `set new` in the work directory.
  std::string store_with_new() const {
    std::string text = old_store();
    return text.replace(text.find("},\"mark\""), 1, ",\"new\":\"" + work() + "\"}");
  }

  // A home holding only the old store, and the directories it names.
  void reset_home() {
    fs::remove_all(home());
    ASSERT_TRUE(make_dir(home()));
    for (int i = 1; i <= 5; ++i) {
      ASSERT_TRUE(make_dir(at("site" + std::to_string(i))));
    }
    ASSERT_TRUE(write_ravo_json(old_store()));
  }

  // strace's arguments that make each of `faults` fail at the call numbers `whens`, tracing
  // `extra` too.
  static std::vector<std::string> injections(const std::vector<Fault>& faults,
                                             const std::vector<int>& whens,
                                             const std::string& extra) {
    std::vector<std::string> traced{extra};
    std::vector<std::string> words;
    for (std::size_t i = 0; i < faults.size(); ++i) {
      const Fault& fault = faults[i];
      traced.push_back(fault.syscall);
      // strace keeps one injection per call; no row needs two on the same one.
      for (std::size_t j = 0; j < i; ++j) {
        EXPECT_NE(faults[j].syscall, fault.syscall) << "two faults on one call";
      }
      words.push_back("-e");
      words.push_back("inject=" + fault.syscall + ":error=" + std::to_string(fault.error) +
                      ":when=" + std::to_string(whens[i]));
    }
    std::string trace = "trace=";
    for (std::size_t i = 0; i < traced.size(); ++i) {
      trace += (i > 0 ? "," : "") + traced[i];
    }
    words.insert(words.begin(), {"-e", trace});
    return words;
  }

  // The call number of `fault` in a run of ravo with `args` in which the faults before it in
  // `earlier` (with their numbers `whens`) fail; 0 when the run makes no such call.
  int call_number(const std::vector<std::string>& args, const std::vector<Fault>& earlier,
                  const std::vector<int>& whens, const Fault& fault) {
    reset_home();
    const std::string log = root() + "/trace";
    std::vector<std::string> words = {"-f", "-qq", "-y", "-o", log};
    const std::vector<std::string> injected = injections(earlier, whens, fault.syscall);
    words.insert(words.end(), injected.begin(), injected.end());
    words.push_back(RAVO_BINARY);
    words.insert(words.end(), args.begin(), args.end());
    probe_ = run_program(k_strace, words, options());
    std::ifstream in(log);
    std::vector<int> matches;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      // "PID name(arguments) = result", the process id padded with spaces to five places
      const std::size_t name = line.find_first_not_of(' ', line.find(' '));
      if (name == std::string::npos ||
          line.compare(name, fault.syscall.size() + 1, fault.syscall + "(") != 0) {
        continue;
      }
      ++number;
      if (line.find(fault.mark) != std::string::npos) {
        matches.push_back(number);
      }
    }
    fs::remove(log);
    const auto index = static_cast<std::size_t>(fault.occurrence - 1);
    return index < matches.size() ? matches[index] : 0;
  }

  // After resetting the home, the strace command line that starts ravo with `args` with every
  // one of `faults` failing; nullopt when the run makes one of those calls too few times.
  std::optional<std::vector<std::string>> strace_with_faults(const std::vector<std::string>& args,
                                                             const std::vector<Fault>& faults) {
    std::vector<int> whens;
    for (const Fault& fault : faults) {
      const std::vector<Fault> earlier(faults.begin(),
                                       faults.begin() + static_cast<std::ptrdiff_t>(whens.size()));
      const int when = call_number(args, earlier, whens, fault);
      if (when == 0) {
        ADD_FAILURE() << "the run makes no " << fault.syscall << " call on " << fault.mark
                      << "; status " << probe_.status << ", stderr: " << probe_.err;
        return std::nullopt;
      }
      whens.push_back(when);
    }
    reset_home();
    std::vector<std::string> words = {k_strace, "-f", "-qq", "-o", "/dev/null"};
    const std::vector<std::string> injected = injections(faults, whens, "exit_group");
    words.insert(words.end(), injected.begin(), injected.end());
    return words;
  }

 private:
  RunResult probe_;  // the last run that call_number traced
};

// Each row makes one or two calls fail. Whatever fails, the store holds its old text or the
// whole new one, a failure is never reported with status 0, and nothing is left in the home but
// the store, its lock file and a command file that holds the move the run announced.
TEST_F(InjectedFaultTest, FailedCallsLoseNothingAndReportEveryFailure) {
  const std::string store_path = "/.ravo.json\"";  // the store's name as a call's argument
  const std::string store_fd = "/.ravo.json>";     // a descriptor of the store
  const std::string temp_path = ".tmp\"";
  const std::string temp_fd = ".tmp>";
  const std::string cmd_fd = "/.ravocmd>";
  const std::string lock_fd = "/.ravo.json.lock>";
  const std::string write_failure = "Could not write to Ravo store!: " + k_eio + "\n";
  const std::string travel_failure = "ERROR: Failed to write to '" + home() + "/.ravocmd'!\n";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<Fault> faults;
    int status;
    std::string err;
    std::optional<std::string> out;  // not compared when absent
    StoreAfter store;
    std::optional<std::string> command_file;  // absent: no command file afterwards
    bool temp_file_left = false;              // one temporary file, for the next save to remove
  };
  const std::string set_line = "Set location 'new' to '" + work() + "'.\n";
  const std::vector<Case> cases = {
      // A store that cannot be examined is not a missing store.
      {"store cannot be examined",
       {"list"},
       {{"newfstatat", 5, store_path}},
       101,
       "ERROR: Can't read from Ravo store!: " + k_eio + "\n",
       "",
       StoreAfter::old_text},
      {"store's directory may not be searched",
       {"set", "new"},
       {{"newfstatat", 13, store_path}},
       101,
       "ERROR: Can't read from Ravo store!: " +
           os_error(13, "PermissionDenied", "Permission denied") + "\n",
       "",
       StoreAfter::old_text},
      // Lost output: the run saves and then fails; a closed pipe is no failure.
      {"output of path lost",
       {"path", "site3"},
       {{"write", 5, "write(1<"}},
       1,
       "ERROR: Could not write to standard output!: " + k_eio + "\n",
       "",
       StoreAfter::old_text},
      {"output of set lost on a full disk",
       {"set", "new"},
       {{"write", 28, "write(1<"}},
       1,
       "ERROR: Could not write to standard output!: " +
           os_error(28, "StorageFull", "No space left on device") + "\n",
       "",
       StoreAfter::new_text},
      {"output into a closed pipe",
       {"set", "new"},
       {{"write", 32, "write(1<"}},
       0,
       "",
       "",
       StoreAfter::new_text},
      // The in-place rewrite, when no temporary file can be made: the old text is put back.
      {"in-place rewrite cannot write",
       {"set", "new"},
       {{"openat", 13, temp_path}, {"pwrite64", 5, store_fd}},
       101,
       write_failure,
       set_line,
       StoreAfter::old_text},
      {"in-place rewrite cannot sync",
       {"set", "new"},
       {{"openat", 13, temp_path}, {"fsync", 5, store_fd}},
       101,
       write_failure,
       set_line,
       StoreAfter::old_text},
      {"in-place rewrite cannot close",
       {"set", "new"},
       // The second close of the store: the first closes it after reading.
       {{"openat", 13, temp_path}, {"close", 5, store_fd, 2}},
       101,
       write_failure,
       set_line,
       StoreAfter::old_text},
      // A shorter text is written padded to the old length, then the file is cut to it.
      {"in-place rewrite cannot truncate",
       {"forget", "site5"},
       {{"openat", 30, temp_path}, {"ftruncate", 5, store_fd}},
       101,
       write_failure,
       std::nullopt,
       StoreAfter::old_text},
      // The copy of the new text in the lock file comes first: without it the store is not
      // touched.
      {"in-place rewrite cannot keep its copy",
       {"set", "new"},
       {{"openat", 13, temp_path}, {"pwrite64", 28, lock_fd}},
       101,
       "Could not write to Ravo store!: " + os_error(28, "StorageFull", "No space left on device") +
           "\n",
       set_line,
       StoreAfter::old_text},
      {"in-place rewrite cannot sync its copy",
       {"set", "new"},
       {{"openat", 13, temp_path}, {"fsync", 5, lock_fd}},
       101,
       write_failure,
       set_line,
       StoreAfter::old_text},
      {"in-place rewrite succeeds",
       {"set", "new"},
       {{"openat", 13, temp_path}},
       0,
       "",
       set_line,
       StoreAfter::new_text},
      // A temporary file that cannot be removed stays until the next save that changes the store.
      {"temporary file not written, not removed",
       {"forget", "site5"},
       {{"write", 5, temp_fd}, {"unlink", 5, temp_path}},
       101,
       write_failure,
       std::nullopt,
       StoreAfter::old_text,
       std::nullopt,
       true},
      {"temporary file not synced, not removed",
       {"forget", "site5"},
       {{"fsync", 5, temp_fd}, {"unlink", 5, temp_path}},
       101,
       write_failure,
       std::nullopt,
       StoreAfter::old_text,
       std::nullopt,
       true},
      {"temporary file not closed, not removed",
       {"forget", "site5"},
       {{"close", 5, temp_fd}, {"unlink", 5, temp_path}},
       101,
       write_failure,
       std::nullopt,
       StoreAfter::old_text,
       std::nullopt,
       true},
      {"temporary file not renamed, not removed",
       {"forget", "site5"},
       {{"rename", 5, temp_path}, {"unlink", 5, temp_path}},
       101,
       write_failure,
       std::nullopt,
       StoreAfter::old_text,
       std::nullopt,
       true},
      {"temporary file's mode not set, not removed",
       {"forget", "site5"},
       {{"fchmod", 5, temp_fd}, {"unlink", 5, temp_path}},
       101,
       write_failure,
       std::nullopt,
       StoreAfter::old_text,
       std::nullopt,
       true},
      {"temporary file's owner not set, not removed",
       {"forget", "site5"},
       {{"fchown", 5, temp_fd}, {"unlink", 5, temp_path}},
       101,
       write_failure,
       std::nullopt,
       StoreAfter::old_text,
       std::nullopt,
       true},
      {"directory not synced after the rename",
       {"set", "new"},
       {{"fsync", 5, home() + ">"}},
       101,
       write_failure,
       set_line,
       StoreAfter::new_text},
      // A command file that could not be written is not left for the shell to run.
      {"command file not opened",
       {"go", "site3"},
       {{"openat", 5, "/.ravocmd\""}},
       1,
       travel_failure,
       "",
       StoreAfter::old_text},
      {"command file not written",
       {"go", "site3"},
       {{"write", 5, cmd_fd}},
       1,
       travel_failure,
       "",
       StoreAfter::old_text},
      {"command file not closed",
       {"go", "site3"},
       {{"close", 5, cmd_fd}},
       1,
       travel_failure,
       "",
       StoreAfter::old_text},
      {"command file not closed, not removed",
       {"go", "site3"},
       {{"close", 5, cmd_fd}, {"unlink", 5, "/.ravocmd\""}},
       1,
       travel_failure,
       "",
       StoreAfter::old_text,
       ""},
      {"command file written",
       {"go", "site3"},
       {},
       0,
       "",
       "Moving to '" + at("site3") + "'.\n",
       StoreAfter::old_text,
       "cd " + at("site3") + "\n\n"},
  };
  const std::string new_store = store_with_new();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::vector<std::string>> strace = strace_with_faults(c.args, c.faults);
    if (!strace) {
      continue;
    }
    if (c.args.front() == "forget") {
      // A forget that failed keeps the old text; none of these rows lets it succeed.
      EXPECT_EQ(c.store, StoreAfter::old_text);
    }
    expect_run(c.args, {.wrapper = *strace},
               {.out = c.out,
                .err = c.err,
                .status = c.status,
                .store = c.store == StoreAfter::old_text ? old_store() : new_store,
                .command_file = FileState::text_or_absent(c.command_file)});

    // The lock file holds no copy of an in-place rewrite once the run has ended.
    EXPECT_EQ(read_file(ravo_json_path() + ".lock").value_or(""), "");
    if (!c.temp_file_left) {
      EXPECT_EQ(temp_files(home()), std::vector<std::string>{});
      continue;
    }
    // A run that changes nothing leaves the file; the next one that changes the store removes
    // it, however new it is.
    ASSERT_EQ(temp_files(home()).size(), 1u);
    expect_run({"list"}, {}, {.status = 0});
    EXPECT_EQ(temp_files(home()).size(), 1u);
    expect_run({"set", "later", "/tmp"}, {}, {.status = 0});
    EXPECT_EQ(temp_files(home()), std::vector<std::string>{});
  }
}

// TERM, HUP and INT that arrive while a save writes wait for it to end: the run then ends by the
// signal, with the new store whole and nothing left beside it, on the in-place path as on the
// temporary-file path. Each signal is sent as the save enters the call named.
TEST_F(InjectedFaultTest, SignalsDuringTheSaveWaitForItsEnd) {
  const Fault no_temporary_file{"openat", 13, ".tmp\""};
  struct Moment {
    std::string name;
    std::vector<Fault> faults;  // made to fail first: the in-place path when there is one
    Fault at;                   // the call whose entry gets the signal; its error is unused
  };
  const std::vector<Moment> moments = {
      {"temporary file written", {}, {"write", 0, ".tmp>"}},
      {"temporary file synced", {}, {"fsync", 0, ".tmp>"}},
      {"store rewritten in place", {no_temporary_file}, {"pwrite64", 0, "/.ravo.json>"}},
      {"store synced in place", {no_temporary_file}, {"fsync", 0, "/.ravo.json>"}},
  };
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    for (const Moment& moment : moments) {
      SCOPED_TRACE(moment.name + ", signal " + std::to_string(signal));
      std::vector<int> whens;
      for (const Fault& fault : moment.faults) {
        const std::vector<Fault> earlier(
            moment.faults.begin(),
            moment.faults.begin() + static_cast<std::ptrdiff_t>(whens.size()));
        whens.push_back(call_number({"set", "new"}, earlier, whens, fault));
        ASSERT_GT(whens.back(), 0);
      }
      const int when = call_number({"set", "new"}, moment.faults, whens, moment.at);
      ASSERT_GT(when, 0) << "no " << moment.at.syscall << " on " << moment.at.mark;
      reset_home();
      std::vector<std::string> strace = {k_strace, "-f", "-qq", "-o", "/dev/null"};
      const std::vector<std::string> injected = injections(moment.faults, whens, moment.at.syscall);
      strace.insert(strace.end(), injected.begin(), injected.end());
      strace.insert(strace.end(),
                    {"-e", "inject=" + moment.at.syscall + ":signal=" + std::to_string(signal) +
                               ":when=" + std::to_string(when)});
      // Standard output is a pipe, held until the end of the run that the signal then ends.
      expect_run({"set", "new"}, {.wrapper = strace},
                 {.out = "", .err = "", .status = 128 + signal, .store = store_with_new()});
      EXPECT_EQ(read_file(ravo_json_path() + ".lock").value_or(""), "");
      EXPECT_EQ(temp_files(home()), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace ravo::e2e
