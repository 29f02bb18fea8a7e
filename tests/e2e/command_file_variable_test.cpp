// RAVO_COMMAND_FILE end to end: a file it names replaces ~/.ravocmd for the whole run (the
// stale-file removal, the travel, the lines that name the file), /dev/fd/3 hands the move to the
// pipe of a shell function and to nothing else, and an unset or empty variable leaves
// ~/.ravocmd exactly as before.
#include "run_ravo.hpp"

#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace ravo::e2e {
namespace {

using CommandFileVariableTest = RavoTest;

constexpr std::string_view k_store_to_tmp = R"({"locations":{"t":"/tmp"},"mark":null,"stack":[]})";

TEST_F(CommandFileVariableTest, NamedFileTakesEveryRoleOfTheHomeCommandFile) {
  ASSERT_TRUE(write_ravo_json(k_store_to_tmp));
  const std::string own = root() + "/shell one/command";
  ASSERT_TRUE(make_dir(root() + "/shell one"));
  set_env("RAVO_COMMAND_FILE", own);
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string own_after;
  };
  const std::vector<Case> cases = {
      {{"go", "t"}, "Moving to '/tmp'.\n", "cd /tmp\n\n"},
      {{"-l", "go", "t"},
       loaded_line() + "Wrote command file to '" + own + "'.\nMoving to '/tmp'.\n",
       "cd /tmp\n\n"},
      // A run that does not travel removes the named file left by an earlier run.
      {{"-ll", "path", "t"},
       "Debug output set to level 2\nCommand file exists. Removing it!\n" + loaded_line() +
           "'path' called!\nname = \"t\"\nThe path for 't' is '/tmp'.\n" + wrote_store_line(),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Whatever ~/.ravocmd holds belongs to shells that do not name a file: it stays as it is.
    expect_run(c.args, {.command_file = "cd /\n\n", .files = {{own, "cd /old\n\n"}}},
               {.out = c.out, .err = "", .status = 0, .command_file = "cd /\n\n"});
    EXPECT_EQ(read_file(own).value_or(""), c.own_after);
    EXPECT_EQ(exists(own), !c.own_after.empty());
  }
}

TEST_F(CommandFileVariableTest, NamedFileThatCannotBeWrittenIsTheOneReported) {
  ASSERT_TRUE(write_ravo_json(k_store_to_tmp));
  const std::string own = root() + "/missing dir/command";
  expect_run({"go", "t"}, {.env = {{"RAVO_COMMAND_FILE", own}}},
             {.out = "",
              .err = "ERROR: Failed to write to '" + own + "'!\n",
              .status = 1,
              .command_file = FileState::absent()});
}

TEST_F(CommandFileVariableTest, DescriptorThreeHandsTheMoveToAPipeAndNothingElse) {
  ASSERT_TRUE(write_ravo_json(k_store_to_tmp));
  set_env("RAVO_COMMAND_FILE", "/dev/fd/3");
  const std::string captured = root() + "/captured";
  const std::string named = root() + "/named";
  // As the shell functions run it: descriptor 3 a pipe, whose bytes land in `captured`, and the
  // output where the caller's went.
  const std::vector<std::string> through_pipe = {
      "/bin/bash", "-c",
      "{ \"$0\" \"$@\" 3>&1 1>&4 4>&- | cat >\"$C\"; exit \"${PIPESTATUS[0]}\"; } 4>&1"};
  const std::string failed = "ERROR: Failed to write to '/dev/fd/3'!\n";
  struct Case {
    std::string label;
    std::vector<std::string> args;
    std::vector<std::string> wrapper;
    Expected expected;
    std::optional<std::string> captured;  // nullopt: nothing reached the pipe's reader
  };
  const std::vector<Case> cases = {
      {"a pipe",
       {"-l", "go", "t"},
       through_pipe,
       {.out = loaded_line() + "Wrote command file to '/dev/fd/3'.\nMoving to '/tmp'.\n",
        .err = "",
        .status = 0},
       "cd /tmp\n\n"},
      // A new pipe holds nothing stale, and ~/.ravocmd is not this run's to remove.
      {"a run that does not travel",
       {"-ll", "path", "t"},
       through_pipe,
       {.out = "Debug output set to level 2\n" + loaded_line() +
               "'path' called!\nname = \"t\"\nThe path for 't' is '/tmp'.\n" + wrote_store_line(),
        .err = "",
        .status = 0},
       ""},
      {"nothing on descriptor 3",
       {"go", "t"},
       {"/bin/sh", "-c", "exec \"$0\" \"$@\" 3>&-"},
       {.out = "", .err = failed, .status = 1},
       std::nullopt},
      {"a file that has a name",
       {"go", "t"},
       {"/bin/sh", "-c", "exec \"$0\" \"$@\" 3>>\"$N\""},
       {.out = "", .err = failed, .status = 1},
       std::nullopt},
      {"the null device",
       {"go", "t"},
       {"/bin/sh", "-c", "exec \"$0\" \"$@\" 3>/dev/null"},
       {.out = "", .err = failed, .status = 1},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Expected expected = c.expected;
    expected.command_file = "cd /\n\n";
    expect_run(c.args,
               {.command_file = "cd /\n\n",
                .files = {{named, "keep"}},
                .env = {{"C", captured}, {"N", named}},
                .wrapper = c.wrapper},
               expected);
    EXPECT_EQ(read_file(captured), c.captured);
    EXPECT_EQ(read_file(named), "keep");
    ASSERT_TRUE(!exists(captured) || ::unlink(captured.c_str()) == 0);
  }
}

TEST_F(CommandFileVariableTest, UnsetOrEmptyVariableKeepsTheHomeCommandFile) {
  ASSERT_TRUE(write_ravo_json(k_store_to_tmp));
  for (const bool unset : {true, false}) {
    SCOPED_TRACE(unset ? "unset" : "empty");
    if (unset) {
      unset_env("RAVO_COMMAND_FILE");
    } else {
      set_env("RAVO_COMMAND_FILE", "");
    }
    ASSERT_TRUE(write_ravocmd("cd /\n\n"));
    const RunResult stale = run("-ll", "path", "t");
    EXPECT_NE(stale.out.find("Command file exists. Removing it!\n"), std::string::npos)
        << stale.out;
    EXPECT_FALSE(ravocmd_exists());

    expect_run({"-l", "go", "t"}, {},
               {.out = loaded_line() + wrote_cmd_line() + "Moving to '/tmp'.\n",
                .err = "",
                .status = 0,
                .command_file = "cd /tmp\n\n"});
  }
}

}  // namespace
}  // namespace ravo::e2e
