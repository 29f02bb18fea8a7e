// The commands that store the current directory (set and mark without a path, push) run in a
// directory that is gone or whose path is not valid UTF-8: the failure is reported and the
// store keeps its old content.
#include "run_ravo.hpp"

#include <string>
#include <vector>

namespace ravo::e2e {
namespace {

using CurrentDirectoryTest = RavoTest;

TEST_F(CurrentDirectoryTest, FailuresOfSetMarkAndPushKeepTheStore) {
  const std::string with_location = R"({"locations":{"proj":"/old"},"mark":null,"stack":[]})";
  const std::string with_mark = R"({"locations":{},"mark":"/earlier","stack":[]})";
  const std::string with_stack = R"({"locations":{},"mark":null,"stack":["/s0"]})";
  const std::string unresolved = "Could not resolve path!: \"Could not read current directory!\"\n";
  const std::string not_utf8 =
      "Cannot convert Ravo store to JSON!: Error(\"path contains invalid UTF-8 characters\", "
      "line: 0, column: 0)\n";
  // The directory not valid UTF-8, as messages show it (the byte replaced) and as traces do.
  const std::string replaced = at("d\xEF\xBF\xBD");
  const std::string escaped = at("d\\xFF");

  const std::vector<RunCase> cases = {
      {"set in a removed directory",
       {"set", "proj"},
       {.store = with_location, .dirs = {"doomed"}, .cwd = "doomed", .cwd_removed = true},
       {.out = "", .err = unresolved, .status = 101, .store = with_location}},
      {"mark in a removed directory",
       {"mark"},
       {.store = with_mark, .dirs = {"doomed"}, .cwd = "doomed", .cwd_removed = true},
       {.out = "", .err = unresolved, .status = 101, .store = with_mark}},
      {"push from a removed directory",
       {"push", at("t")},
       {.store = with_stack,
        .command_file = k_stale_cmd,
        .dirs = {"t", "doomed"},
        .cwd = "doomed",
        .cwd_removed = true},
       {.out = "",
        .err = "No current dir?: Os { code: 2, kind: NotFound, message: \"No such file or "
               "directory\" }\n",
        .status = 101,
        .store = with_stack,
        .command_file = FileState::absent()}},

      // The message is printed before the save finds that the path cannot be stored.
      {"set in a directory that is not UTF-8",
       {"set", "proj"},
       {.store = with_location, .dirs = {"d\xff"}, .cwd = "d\xff"},
       {.out = "Set location 'proj' to '" + replaced + "'.\n",
        .err = not_utf8,
        .status = 101,
        .store = with_location}},
      {"mark in a directory that is not UTF-8: the trace escapes the byte, the message replaces it",
       {"-ll", "mark"},
       {.store = with_mark, .dirs = {"d\xff"}, .cwd = "d\xff"},
       {.out = "Debug output set to level 2\n" + loaded_line() + "'mark' called!\npath = \"" +
               escaped + "\"\nPath '" + replaced + "' is now marked.\n",
        .err = not_utf8,
        .status = 101,
        .store = with_mark}},
      // The travel was written before the save failed, and stays.
      {"push from a directory that is not UTF-8",
       {"push", at("t")},
       {.store = with_stack, .dirs = {"t", "d\xff"}, .cwd = "d\xff"},
       {.out = "Added '" + replaced + "' to stack.\nMoving to '" + at("t") + "'.\n",
        .err = not_utf8,
        .status = 101,
        .store = with_stack,
        .command_file = "cd " + at("t") + "\n\n"}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.label);
    expect_run(c.args, c.fixture, c.expected);
  }
}

}  // namespace
}  // namespace ravo::e2e
