// RAVO_COMMAND_FILE end to end: a shell function's own command file replaces ~/.ravocmd for
// the whole run (the stale-file removal, the travel, the lines that name the file), and an
// unset or empty variable leaves ~/.ravocmd exactly as before.
#include "run_ravo.hpp"

#include <string>
#include <vector>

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
