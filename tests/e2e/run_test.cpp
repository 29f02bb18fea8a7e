// The run end to end: its order, the debug level and its trace lines, the home directory, the
// dispatch and the ways a run ends.
#include "run_ravo.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo::e2e {
namespace {

using RunTest = RavoTest;

// The store file of a new, empty store.
constexpr std::string_view k_new_store = R"({"locations":{},"mark":null,"stack":[]})";

// The text listing of a new, empty store.
constexpr std::string_view k_empty_listing =
    "Locations\n=========\n\nNo locations set! Use 'ravo set' to set a location.\n\n"
    "Mark\n====\n\nNo marked path! Use 'ravo mark' to mark the current path.\n\n"
    "Stack\n=====\n\nNo paths on the stack! Use 'ravo push' to add the current path.\n\n";

// A user id that the account database does not know.
constexpr uid_t k_unknown_uid = 54321;

// The unprivileged account that every Debian system has.
constexpr uid_t k_nobody_uid = 65534;

// The command line that starts a program as user and group `uid`, with no supplementary
// groups; the program and its arguments follow it.
std::vector<std::string> as_user(uid_t uid) {
  const std::string id = std::to_string(uid);
  return {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
}

TEST_F(RunTest, NoArgumentsReportsTheErrorAndStillSaves) {
  ASSERT_TRUE(write_ravocmd("cd /tmp\n\n"));
  const RunResult r = run();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ERROR: No arguments provided!\nHint: Use --help for a list of commands\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_ravo_json(), k_new_store);
  // Every run that gets past parsing drops the command file of an earlier run.
  EXPECT_FALSE(ravocmd_exists());
}

TEST_F(RunTest, DebugFlagAloneIsTheArgumentThatDefaultTravelLooksAt) {
  const std::string store = home() + "/.ravo.json";
  const std::string not_found =
      "Ravo data not found at '" + store + "'. Creating new, empty, data store.\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"-l"},
       not_found,
       "ERROR: Provided argument '-l' is neither a command, named location, or path!\n"},
      {{"--debug"},
       not_found,
       "ERROR: Provided argument '--debug' is neither a command, named location, or path!\n"},
      {{"-ll"},
       "Debug output set to level 2\n" + not_found + "Wrote Ravo store to " + store + ".\n",
       "ERROR: Provided argument '-ll' is neither a command, named location, or path!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    expect_run(c.args, {.store = FileState::absent()},
               {.out = c.out, .err = c.err, .status = 1, .store = k_new_store});
  }

  // The flag's own text is looked up like any location name.
  ASSERT_TRUE(write_ravo_json(R"({"locations":{"-l":"/tmp"},"mark":null,"stack":[]})"));
  const RunResult r = run("-l");
  EXPECT_EQ(r.out, "Loaded data from '" + store + "'\nWrote command file to '" + ravocmd_path() +
                       "'.\nMoving to '/tmp'.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_ravocmd(), "cd /tmp\n\n");
}

TEST_F(RunTest, DebugLevelStopsAt255) {
  std::vector<std::string> separate(300, "-l");
  separate.push_back("list");
  const std::vector<std::string> joined = {"-" + std::string(256, 'l'), "list"};
  for (const auto& args : {separate, joined}) {
    SCOPED_TRACE(args.front());
    const RunResult r = run(args);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "Debug output set to level 255\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(RunTest, EveryNameAndAliasReachesItsHandler) {
  const std::string loaded = "Loaded data from '" + home() + "/.ravo.json'\n";
  struct Case {
    std::vector<std::string> args;
    std::string trace;  // what the handler prints first at level 3
  };
  const std::vector<Case> cases = {
      {{"set", "n", "/tmp"}, "'set' command used!\n"},
      {{"add", "n", "/tmp"}, "'set' command used!\n"},
      {{"go", "t"}, "'go' called!\n"},
      {{"to", "t"}, "'go' called!\n"},
      {{"goto", "t"}, "'go' called!\n"},
      {{"forget", "t"}, "'forget' called!\n"},
      {{"unset", "t"}, "'forget' called!\n"},
      {{"delete", "t"}, "'forget' called!\n"},
      {{"remove", "t"}, "'forget' called!\n"},
      {{"path", "t"}, "'path' called!\n"},
      {{"show", "t"}, "'path' called!\n"},
      {{"resolve", "t"}, "'path' called!\n"},
      {{"mark", "/tmp"}, "'mark' called!\n"},
      {{"recall", "--peek"}, "'recall' called!\n"},
      {{"push", "/tmp"}, "'push' called!\n"},
      {{"pop", "--peek"}, "'pop' called!\n"},
      {{"list"}, "'list' called!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    ASSERT_TRUE(write_ravo_json(R"({"locations":{"t":"/tmp"},"mark":"/tmp","stack":["/tmp"]})"));
    // A travelling case leaves a command file that the next run would report removing.
    ::unlink(ravocmd_path().c_str());
    std::vector<std::string> args = {"-lll"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run(args);
    const std::string start = "Debug output set to level 3\n" + loaded + c.trace;
    EXPECT_EQ(r.out.substr(0, start.size()), start);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(RunTest, EveryCompletedRunRewritesTheStoreEvenWhenNothingChanged) {
  // Members out of order and an extra member: only a save writes them back in the usual form.
  const std::string unusual = R"({"stack":[],"extra":[1],"mark":"/tmp","locations":{"t":"/tmp"}})";
  const std::string rewritten = R"({"locations":{"t":"/tmp"},"mark":"/tmp","stack":[]})";
  struct Case {
    std::vector<std::string> args;
    int status;  // 1 for the runs that could not do what they were asked
  };
  const std::vector<Case> cases = {
      {{"list"}, 0},
      {{"list", "--json"}, 0},
      {{"path", "t"}, 0},
      {{"go", "t"}, 0},
      {{"go", "nope"}, 1},
      {{"path", "nope"}, 1},
      {{"forget", "x"}, 0},
      {{"recall", "--peek"}, 0},
      {{"pop"}, 1},
      {{"pop", "--peek"}, 1},
      {{"/tmp"}, 0},
      {{"nowhere"}, 1},
      {{"push", "/nowhere"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ASSERT_TRUE(write_ravo_json(unusual));
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(read_ravo_json(), rewritten);
  }
}

TEST_F(RunTest, TravelSurvivesAFailedSave) {
  // A directory at the store path is no store: the run starts empty and cannot save.
  ASSERT_TRUE(make_dir(home() + "/.ravo.json"));
  const RunResult r = run("/tmp");
  EXPECT_EQ(r.out, "Moving to '/tmp'.\n");
  EXPECT_EQ(r.err,
            "Could not write to Ravo store!: Os { code: 21, kind: IsADirectory, message: \"Is a "
            "directory\" }\n");
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(read_ravocmd(), "cd /tmp\n\n");
}

TEST_F(RunTest, HomeIsJoinedWithOneSeparator) {
  struct Case {
    std::string home;
    std::string cwd;
    std::string store;  // as the trace line shows it
  };
  const std::vector<Case> cases = {
      {home(), work(), home() + "/.ravo.json"},
      {home() + "/", work(), home() + "/.ravo.json"},
      {home() + "//", work(), home() + "//.ravo.json"},
      // A relative HOME is used as it is, against the working directory.
      {"home", root(), "home/.ravo.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home);
    ASSERT_TRUE(write_ravo_json(k_new_store));
    ASSERT_TRUE(write_ravocmd("cd /\n\n"));
    set_env("HOME", c.home);
    options().cwd = c.cwd;
    const RunResult r = run("-ll", "path", "/tmp");
    EXPECT_EQ(r.out,
              "Debug output set to level 2\nCommand file exists. Removing it!\nLoaded data "
              "from '" +
                  c.store + "'\n'path' called!\nname = \"/tmp\"\n/tmp\nWrote Ravo store to " +
                  c.store + ".\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(ravocmd_exists());
  }
}

TEST_F(RunTest, EmptyOrMissingHomeFallsBackToTheAccountDatabase) {
  const passwd* nobody = ::getpwuid(k_nobody_uid);
  ASSERT_NE(nobody, nullptr) << "this system has no account for uid " << k_nobody_uid;
  const std::string account_home = nobody->pw_dir;
  struct stat info {};
  // That directory must be missing for the save to fail in a known way instead of writing there.
  ASSERT_NE(::stat(account_home.c_str(), &info), 0)
      << "the home of uid " << k_nobody_uid << " exists: " << account_home;
  const std::string store = account_home + (account_home.ends_with('/') ? "" : "/") + ".ravo.json";

  for (const bool unset : {true, false}) {
    SCOPED_TRACE(unset ? "HOME unset" : "HOME empty");
    if (unset) {
      unset_env("HOME");
    } else {
      set_env("HOME", "");
    }
    expect_run({"-l", "list"}, {.wrapper = as_user(k_nobody_uid)},
               {.out = "Ravo data not found at '" + store +
                       "'. Creating new, empty, data store.\n" + std::string(k_empty_listing),
                .err = "Could not write to Ravo store!: Os { code: 2, kind: NotFound, message: "
                       "\"No such file or directory\" }\n",
                .status = 101});
  }
}

TEST_F(RunTest, NoHomeAnywhereEndsTheRunBeforeItTouchesAnything) {
  ASSERT_EQ(::getpwuid(k_unknown_uid), nullptr)
      << "uid " << k_unknown_uid << " has an account on this system";
  struct Case {
    bool unset;
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {true, {"list"}, ""},
      {false, {"set", "x", "/tmp"}, ""},
      {true, {"-ll", "go", "x"}, "Debug output set to level 2\n"},
      {false, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    if (c.unset) {
      unset_env("HOME");
    } else {
      set_env("HOME", "");
    }
    expect_run(
        c.args, {.wrapper = as_user(k_unknown_uid)},
        {.out = c.out, .err = "ERROR: Cannot determine user's home directory!\n", .status = 101});
    // Nothing is created next to the working directory either.
    EXPECT_FALSE(exists(".ravo.json"));
    EXPECT_FALSE(exists(".ravocmd"));
  }
}

}  // namespace
}  // namespace ravo::e2e
