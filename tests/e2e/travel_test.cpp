// Travel end to end: the command file's exact bytes, how a real shell reads them, the removal of
// a stale command file, and travel that fails.
#include "run_ravo.hpp"
#include "store_json.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace ravo::e2e {
namespace {

using TravelE2eTest = RavoTest;

// The unprivileged account that every Debian system has.
constexpr uid_t k_nobody_uid = 65534;

// The process's file-creation mask, which every child inherits.
mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

TEST_F(TravelE2eTest, TravelToTmpWritesTheCdLineAndAnnouncesIt) {
  ASSERT_TRUE(write_ravo_json(test::store_json({.locations = {{"t", "/tmp"}}})));
  const std::string wrote = "Wrote command file to '" + ravocmd_path() + "'.\n";
  const std::string loaded = "Loaded data from '" + ravo_json_path() + "'\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"go", "t"}, "Moving to '/tmp'.\n"},
      {{"/tmp"}, "Moving to '/tmp'.\n"},
      {{"t"}, "Moving to '/tmp'.\n"},
      {{"-l", "go", "t"}, loaded + wrote + "Moving to '/tmp'.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    expect_run(c.args, {.command_file = FileState::absent()},
               {.out = c.out, .err = "", .status = 0, .command_file = "cd /tmp\n\n"});
    struct stat info {};
    ASSERT_EQ(::stat(ravocmd_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666 & ~current_umask());
  }
}

TEST_F(TravelE2eTest, EveryTargetReachesTheShellAsOneWord) {
  ASSERT_TRUE(make_dir(root() + "/x"));
  // Every ASCII character a file name can hold, then a few beyond ASCII.
  std::string every = "-";
  for (char c = 1; c < 0x7F; ++c) {
    if (c != '/') {
      every += c;
    }
  }
  every += "\x7F\xC2\x80\xC3\xBF\xE2\x82\xAC\xF0\x9F\x98\x80";
  std::string every_quoted = "'./-";
  for (const char c : every.substr(1)) {
    every_quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  every_quoted += "'";
  struct Case {
    std::string stored;   // the location's path, as stored
    std::string line;     // the command file's content
    std::string reached;  // where the shell ends up
  };
  const std::vector<Case> cases = {
      {"plain/dir_@%+=:,.-", "cd plain/dir_@%+=:,.-\n\n", work() + "/plain/dir_@%+=:,.-"},
      {"with space", "cd 'with space'\n\n", work() + "/with space"},
      {"it's", "cd 'it'\\''s'\n\n", work() + "/it's"},
      {"''", "cd ''\\'''\\'''\n\n", work() + "/''"},
      {"$HOME;`id`|&", "cd '$HOME;`id`|&'\n\n", work() + "/$HOME;`id`|&"},
      {"a\"b\\c", "cd 'a\"b\\c'\n\n", work() + "/a\"b\\c"},
      {"tab\there\nnewline", "cd 'tab\there\nnewline'\n\n", work() + "/tab\there\nnewline"},
      {"*?[x]{a,b}!#", "cd '*?[x]{a,b}!#'\n\n", work() + "/*?[x]{a,b}!#"},
      {"~root", "cd '~root'\n\n", work() + "/~root"},
      {"é", "cd 'é'\n\n", work() + "/é"},
      {"../x", "cd ../x\n\n", root() + "/x"},
      {work() + "/with space", "cd '" + work() + "/with space'\n\n", work() + "/with space"},
      // What cd would take for an option or a stack index gets "./" in front.
      {"-", "cd ./-\n\n", work() + "/-"},
      {"--", "cd ./--\n\n", work() + "/--"},
      {"-x", "cd ./-x\n\n", work() + "/-x"},
      {"-a b", "cd './-a b'\n\n", work() + "/-a b"},
      {"+1", "cd ./+1\n\n", work() + "/+1"},
      {"-P", "cd ./-P\n\n", work() + "/-P"},
      {"-it's", "cd './-it'\\''s'\n\n", work() + "/-it's"},
      {every, "cd " + every_quoted + "\n\n", work() + "/" + every},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    expect_run(
        {"go", "t"},
        {.store = test::store_json({.locations = {{"t", c.stored}}}), .dirs = {c.reached}},
        {.out = "Moving to '" + c.stored + "'.\n", .err = "", .status = 0, .command_file = c.line});
    // The shell function runs the file in the directory where ravo ran.
    for (const std::string shell : {"/bin/sh", "/bin/bash"}) {
      SCOPED_TRACE(shell);
      const RunResult moved = run_program(shell, {"-c", ". \"$HOME/.ravocmd\" && pwd"}, options());
      EXPECT_EQ(moved.out, c.reached + "\n");
      EXPECT_EQ(moved.err, "");
      EXPECT_EQ(moved.status, 0);
    }
  }
}

TEST_F(TravelE2eTest, OnlyAStaleRegularFileOrLinkToOneIsRemoved) {
  ASSERT_TRUE(write_file(root() + "/target", "cd /\n\n"));
  ASSERT_TRUE(make_dir(root() + "/dir"));
  struct Case {
    std::string name;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"regular file", true},         {"link to a regular file", true}, {"directory", false},
      {"link to a directory", false}, {"dangling link", false},         {"fifo", false},
  };
  for (const int level : {0, 2}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " at level " + std::to_string(level));
      std::error_code ignored;
      std::filesystem::remove_all(ravocmd_path(), ignored);
      if (c.name == "regular file") {
        ASSERT_TRUE(write_ravocmd("cd /\n\n"));
      } else if (c.name == "link to a regular file") {
        ASSERT_TRUE(make_symlink(root() + "/target", ravocmd_path()));
      } else if (c.name == "directory") {
        ASSERT_TRUE(make_dir(ravocmd_path()));
      } else if (c.name == "link to a directory") {
        ASSERT_TRUE(make_symlink(root() + "/dir", ravocmd_path()));
      } else if (c.name == "dangling link") {
        ASSERT_TRUE(make_symlink(root() + "/missing", ravocmd_path()));
      } else {
        ASSERT_EQ(::mkfifo(ravocmd_path().c_str(), 0644), 0);
      }
      Expected expected{.err = "", .status = 0};
      if (level == 0) {
        expected.out = "/tmp\n";
      }
      if (c.removed) {
        expected.command_file = FileState::absent();
      }
      const RunResult r = expect_run(level == 0 ? std::vector<std::string>{"path", "/tmp"}
                                                : std::vector<std::string>{"-ll", "path", "/tmp"},
                                     {}, expected);
      const bool told = r.out.find("Command file exists. Removing it!\n") != std::string::npos;
      EXPECT_EQ(told, c.removed && level >= 2) << r.out;
      EXPECT_EQ(exists(ravocmd_path()), !c.removed);
      // A link goes, never what it points to.
      EXPECT_EQ(read_file(root() + "/target"), "cd /\n\n");
      EXPECT_TRUE(exists(root() + "/dir"));
    }
  }
}

TEST_F(TravelE2eTest, StaleFileThatCannotBeRemovedIsReportedOnlyFromLevelTwo) {
  // The home belongs to root, so the unprivileged user may not delete from it; the store is
  // that user's, so the run can still save (in place).
  ASSERT_EQ(::chmod(root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(home().c_str(), 0755), 0);
  ASSERT_TRUE(write_ravo_json(R"({"locations":{},"mark":null,"stack":[]})"));
  ASSERT_EQ(::chown(ravo_json_path().c_str(), k_nobody_uid, k_nobody_uid), 0);
  ASSERT_TRUE(write_ravocmd("cd /\n\n"));
  const std::string loaded = "Loaded data from '" + ravo_json_path() + "'\n";
  struct Case {
    std::string flags;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"", "/tmp\n", ""},
      {"-l", loaded + "/tmp\n", ""},
      {"-ll",
       "Debug output set to level 2\nCommand file exists. Removing it!\n" + loaded +
           "'path' called!\nname = \"/tmp\"\n/tmp\nWrote Ravo store to " + ravo_json_path() + ".\n",
       "WARNING: Could not remove '" + ravocmd_path() + "': Permission denied (os error 13)).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    std::vector<std::string> args;
    if (!c.flags.empty()) {
      args.push_back(c.flags);
    }
    args.insert(args.end(), {"path", "/tmp"});
    expect_run(
        args, {.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}},
        {.out = c.out, .err = c.err, .status = 0, .command_file = "cd /\n\n"});
  }
}

TEST_F(TravelE2eTest, CommandFileThatIsADirectoryCannotBeWritten) {
  ASSERT_TRUE(write_ravo_json(test::store_json({.locations = {{"t", "/tmp"}}})));
  ASSERT_TRUE(make_dir(ravocmd_path()));
  for (const bool traced : {false, true}) {
    SCOPED_TRACE(traced ? "level 1" : "level 0");
    // Neither "Wrote command file" nor "Moving to" follows a failed write.
    expect_run(
        traced ? std::vector<std::string>{"-l", "go", "t"} : std::vector<std::string>{"go", "t"},
        {},
        {.out = traced ? loaded_line() : "",
         .err = "ERROR: Failed to write to '" + ravocmd_path() + "'!\n",
         .status = 1,
         .store = test::store_json({.locations = {{"t", "/tmp"}}})});
    EXPECT_TRUE(std::filesystem::is_directory(ravocmd_path()));
  }
}

TEST_F(TravelE2eTest, TravelThatFailsLeavesNoCommandFile) {
  ASSERT_TRUE(write_file(work() + "/file", "not a directory"));
  ASSERT_TRUE(make_symlink(work() + "/gone", work() + "/dangling"));
  struct Case {
    std::string store;
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {test::store_json({.locations = {{"t", work() + "/file"}}}),
       {"go", "t"},
       "ERROR: '" + work() + "/file' is a non-existent path!\n"},
      {test::store_json({.locations = {{"t", work() + "/deleted"}}}),
       {"go", "t"},
       "ERROR: '" + work() + "/deleted' is a non-existent path!\n"},
      {test::store_json({.locations = {{"t", "dangling"}}}),
       {"go", "t"},
       "ERROR: 'dangling' is a non-existent path!\n"},
      {test::store_json({.locations = {{"t", ""}}}),
       {"go", "t"},
       "ERROR: '' is a non-existent path!\n"},
      {R"({"locations":{},"mark":"","stack":[]})",
       {"recall"},
       "ERROR: '' is a non-existent path!\n"},
      {R"({"locations":{},"mark":null,"stack":["/nowhere"]})",
       {"pop"},
       "ERROR: '/nowhere' is a non-existent path!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.store);
    // The start of the run removed the old file and the failed travel wrote no new one.
    expect_run(c.args, {.store = c.store, .command_file = "cd /\n\n"},
               {.out = "", .err = c.err, .status = 1, .command_file = FileState::absent()});
  }
}

// The command file is written first and cut to its length afterwards, only when it held more:
// truncating a file to zero before writing it again makes ext4 write it back when it is closed,
// which the next run's removal of it then waits for. The file that the start of the run removes
// is new and empty when it is written; one that could not be removed and held a longer command
// is cut to the new one's length.
TEST_F(TravelE2eTest, TravelCutsNoFileToZeroLength) {
  constexpr const char* k_strace = "/usr/bin/strace";
  if (::access(k_strace, X_OK) != 0) {
    GTEST_SKIP() << "strace is not installed";
  }
  ASSERT_TRUE(write_ravo_json(test::store_json({.locations = {{"t", "/tmp"}}})));
  const std::string trace = root() + "/trace";
  // A sanitized ravo's leak check cannot run under ptrace and would fail the run itself.
  const std::vector<std::string> traced = {
      k_strace, "-f", "-qq", "-o", trace, "-e", "trace=openat,truncate,ftruncate"};
  struct Case {
    std::string label;
    std::vector<std::string> as;  // who runs ravo, after strace
    std::string cut;              // the one cut that the trace shows, or none
  };
  std::vector<Case> cases = {{"removed at the start", {}, ""}};
  if (::geteuid() == 0) {
    // The home belongs to root, so the unprivileged user may not delete from it; the store and
    // the command file are that user's.
    ASSERT_EQ(::chmod(root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(home().c_str(), 0755), 0);
    cases.push_back({"not removable, longer",
                     {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"},
                     ", 9)"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(write_ravocmd("cd /some/much/longer/earlier/path/than/this/one\n\n"));
    if (!c.as.empty()) {
      ASSERT_EQ(::chown(ravo_json_path().c_str(), k_nobody_uid, k_nobody_uid), 0);
      ASSERT_EQ(::chown(ravocmd_path().c_str(), k_nobody_uid, k_nobody_uid), 0);
    }
    std::vector<std::string> wrapper = traced;
    wrapper.insert(wrapper.end(), c.as.begin(), c.as.end());
    expect_run(
        {"go", "t"}, {.env = {{"ASAN_OPTIONS", "detect_leaks=0"}}, .wrapper = wrapper},
        {.out = "Moving to '/tmp'.\n", .err = "", .status = 0, .command_file = "cd /tmp\n\n"});
    const std::string calls = read_file(trace).value_or("");
    ASSERT_NE(calls.find("openat("), std::string::npos) << calls;
    EXPECT_EQ(calls.find("O_TRUNC"), std::string::npos) << calls;
    // The calls that cut a file, as strace shows them: "ftruncate(4, 9)" and the result.
    std::vector<std::string> cuts;
    for (std::size_t at = calls.find("truncate("); at != std::string::npos;
         at = calls.find("truncate(", calls.find('\n', at))) {
      cuts.push_back(calls.substr(at, calls.find(')', at) + 1 - at));
    }
    if (c.cut.empty()) {
      EXPECT_EQ(cuts, std::vector<std::string>{}) << calls;
    } else {
      ASSERT_EQ(cuts.size(), 1u) << calls;
      EXPECT_TRUE(cuts[0].ends_with(c.cut)) << cuts[0];
    }
  }
}

TEST_F(TravelE2eTest, LaterTravelReplacesTheWholeFile) {
  const std::string long_dir = work() + "/" + std::string(200, 'd');
  ASSERT_TRUE(make_dir(long_dir));
  ASSERT_TRUE(write_ravo_json(test::store_json({.locations = {{"t", long_dir}}})));
  ASSERT_EQ(run("go", "t").status, 0);
  ASSERT_EQ(read_ravocmd(), "cd " + long_dir + "\n\n");
  const RunResult r = run("/tmp");
  EXPECT_EQ(r.out, "Moving to '/tmp'.\n");
  EXPECT_EQ(read_ravocmd(), "cd /tmp\n\n");
}

}  // namespace
}  // namespace ravo::e2e
