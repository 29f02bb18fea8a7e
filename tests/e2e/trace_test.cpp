// Trace lines and the debug level that turns each on: -l shows the load, the travel's command
// file and nothing else; -ll adds the level line, the stale command file's removal, each call
// with its traced arguments and the save; -lll adds set's own line. Traces go to standard
// output beside the data and leave standard error to failures.
#include "run_ravo.hpp"

#include <string>
#include <vector>

namespace ravo::e2e {
namespace {

using TraceTest = RavoTest;

// Runs one table of commands at different debug levels and compares the complete standard output,
// so a trace line that is missing, extra or out of place fails its case. The strings below are the
// pieces from which the expected outputs are joined. Most pieces are shared between levels: a
// change to the wording of a trace belongs in the piece, while a change to its level or position
// belongs in the table.
TEST_F(TraceTest, EachLineAppearsFromItsLevel) {
  const std::string empty = R"({"locations":{},"mark":null,"stack":[]})";
  const std::string to_tmp = R"({"locations":{"t":"/tmp"},"mark":null,"stack":[]})";
  // The relative path is kept and announced as `sub`, not turned into an absolute one. The cases
  // that travel there list it in `dirs`, because travel to a path that does not exist fails.
  const std::string to_sub = R"({"locations":{"x":"sub"},"mark":null,"stack":[]})";
  const std::string marked_sub = R"({"locations":{},"mark":"sub","stack":[]})";
  // The last entry is the top of the stack, so peeking shows `/s1` and leaves both entries in
  // place.
  const std::string stacked = R"({"locations":{},"mark":null,"stack":["/s0","/s1"]})";
  // As a fixture this means that there is no stale command file, so even a level 2 run prints no
  // removal line. As an expectation it means that the run has removed the file, which happens at
  // level 0 too, only silently.
  const FileState none = FileState::absent();

  const std::string level2 = "Debug output set to level 2\n";
  // For `go` this line is the only difference from level 2, as the level 3 case shows.
  const std::string level3 = "Debug output set to level 3\n";
  const std::string removing = "Command file exists. Removing it!\n";
  const std::string moving_tmp = "Moving to '/tmp'.\n";
  // The call line comes first and then the traced argument in double quotes, whereas the messages
  // for the user put names in single quotes.
  const std::string go_t = "'go' called!\nname = \"t\"\n";
  // The listing is the same at each level. Traces only go before and after it, never between its
  // sections.
  const std::string tmp_listing =
      "Locations\n=========\n\nt: /tmp\n\n"
      "Mark\n====\n\nNo marked path! Use 'ravo mark' to mark the current path.\n\n"
      "Stack\n=====\n\nNo paths on the stack! Use 'ravo push' to add the current path.\n\n";
  const std::string empty_listing =
      "Locations\n=========\n\nNo locations set! Use 'ravo set' to set a location.\n\n"
      "Mark\n====\n\nNo marked path! Use 'ravo mark' to mark the current path.\n\n"
      "Stack\n=====\n\nNo paths on the stack! Use 'ravo push' to add the current path.\n\n";
  // `list --json` prints this indented form, while the file keeps the compact one, so the expected
  // store of that case is still `empty`.
  const std::string empty_json = "{\n  \"locations\": {},\n  \"mark\": null,\n  \"stack\": []\n}\n";
  // A name that needs every kind of escape in the trace's quoted form.
  const std::string tricky = "a\"b\\c\nd\te\x01";
  // A plain `recall` prints this on standard output and exits with 1. With --peek, where standard
  // output carries the path itself, the same text goes to standard error.
  const std::string no_mark = "No path has been marked!\nCall 'mark' within a directory first.\n";

  // An entry holds a label, the arguments, the state before the run and the result expected after
  // it. The pieces are joined in the order in which a run prints them: level, removal of the stale
  // file, load, call with its argument, command file, the command's own message, save. "Wrote
  // command file" therefore precedes "Moving to". The save line closes a level 2 run even when the
  // command fails: `recall` without a mark exits with 1 and still ends with it.
  const std::vector<RunCase> cases = {
      // go and list through every level; -l, --debug and separate flags count alike.
      {"go at level 0",
       {"go", "t"},
       {.store = to_tmp, .command_file = "cd /\n\n"},
       {.out = moving_tmp, .store = to_tmp, .command_file = "cd /tmp\n\n"}},
      {"go at level 1",
       {"-l", "go", "t"},
       {.store = to_tmp, .command_file = "cd /\n\n"},
       {.out = loaded_line() + wrote_cmd_line() + moving_tmp,
        .store = to_tmp,
        .command_file = "cd /tmp\n\n"}},
      {"go at level 2",
       {"-ll", "go", "t"},
       {.store = to_tmp, .command_file = "cd /\n\n"},
       {.out = level2 + removing + loaded_line() + go_t + wrote_cmd_line() + moving_tmp +
               wrote_store_line(),
        .store = to_tmp,
        .command_file = "cd /tmp\n\n"}},
      {"go at level 2 by -l and --debug",
       {"-l", "--debug", "go", "t"},
       {.store = to_tmp, .command_file = "cd /\n\n"},
       {.out = level2 + removing + loaded_line() + go_t + wrote_cmd_line() + moving_tmp +
               wrote_store_line(),
        .store = to_tmp,
        .command_file = "cd /tmp\n\n"}},
      {"go at level 3 by three flags",
       {"-l", "-l", "-l", "go", "t"},
       {.store = to_tmp, .command_file = "cd /\n\n"},
       {.out = level3 + removing + loaded_line() + go_t + wrote_cmd_line() + moving_tmp +
               wrote_store_line(),
        .store = to_tmp,
        .command_file = "cd /tmp\n\n"}},
      {"list at level 0",
       {"list"},
       {.store = to_tmp, .command_file = "cd /\n\n"},
       {.out = tmp_listing, .store = to_tmp, .command_file = none}},
      {"list at level 1",
       {"-l", "list"},
       {.store = to_tmp, .command_file = "cd /\n\n"},
       {.out = loaded_line() + tmp_listing, .store = to_tmp, .command_file = none}},
      {"list at level 2",
       {"-ll", "list"},
       {.store = to_tmp, .command_file = "cd /\n\n"},
       {.out = level2 + removing + loaded_line() + "'list' called!\n" + tmp_listing +
               wrote_store_line(),
        .store = to_tmp,
        .command_file = none}},
      {"list of an empty store at level 1: the load line only",
       {"-l", "list"},
       {.store = empty, .command_file = k_stale_cmd},
       {.out = loaded_line() + empty_listing, .store = empty, .command_file = none}},
      {"list of an empty store at level 2",
       {"-ll", "list"},
       {.store = empty, .command_file = k_stale_cmd},
       {.out = level2 + removing + loaded_line() + "'list' called!\n" + empty_listing +
               wrote_store_line(),
        .store = empty,
        .command_file = none}},
      {"list --json at level 2",
       {"-ll", "list", "--json"},
       {.store = empty, .command_file = k_stale_cmd},
       {.out = level2 + removing + loaded_line() + "'list' called!\n" + empty_json +
               wrote_store_line(),
        .store = empty,
        .command_file = none}},

      // The location commands trace their name, quoted and escaped; set only from level 3.
      {"go of a missing name at level 1: no trace",
       {"-l", "go", "x"},
       {.store = empty, .command_file = none},
       {.out = loaded_line() + "Location 'x' doesn't exist in the store!\n", .status = 1}},
      {"go at level 2 with the name traced",
       {"-ll", "go", "x"},
       {.store = to_sub, .command_file = none, .dirs = {"sub"}},
       {.out = level2 + loaded_line() + "'go' called!\nname = \"x\"\n" + wrote_cmd_line() +
               "Moving to 'sub'.\n" + wrote_store_line()}},
      {"go quotes and escapes the traced name only",
       {"-ll", "go", tricky},
       {.store = empty, .command_file = none},
       {.out = level2 + loaded_line() + "'go' called!\nname = \"a\\\"b\\\\c\\nd\\te\\u{1}\"\n" +
               "Location '" + tricky + "' doesn't exist in the store!\n" + wrote_store_line(),
        .status = 1}},
      {"forget at level 2",
       {"-ll", "forget", "x"},
       {.store = to_sub, .command_file = none},
       {.out = level2 + loaded_line() + "'forget' called!\nname = \"x\"\n" +
               "Removed location named 'x'.\n" + wrote_store_line()}},
      {"path at level 2",
       {"-ll", "path", "x"},
       {.store = to_sub, .command_file = none},
       {.out = level2 + loaded_line() + "'path' called!\nname = \"x\"\n" +
               "The path for 'x' is 'sub'.\n" + wrote_store_line()}},
      {"set at level 2: no trace, no name line",
       {"-ll", "set", "x", "sub"},
       {.store = empty, .command_file = none},
       {.out = level2 + loaded_line() + "Set location 'x' to 'sub'.\n" + wrote_store_line()}},
      {"set at level 3",
       {"-lll", "set", "x", "sub"},
       {.store = empty, .command_file = none},
       {.out = level3 + loaded_line() + "'set' command used!\nSet location 'x' to 'sub'.\n" +
               wrote_store_line()}},

      // mark traces its path quoted; recall and pop their call.
      {"mark at level 1: no trace",
       {"-l", "mark", "q\"b\\s"},
       {.store = empty, .command_file = none, .dirs = {"q\"b\\s"}},
       {.out = loaded_line() + "Path 'q\"b\\s' is now marked.\n",
        .store = R"({"locations":{},"mark":"q\"b\\s","stack":[]})"}},
      {"mark at level 2: the call and the quoted path",
       {"-ll", "mark", "q\"b\\s"},
       {.store = empty, .command_file = none, .dirs = {"q\"b\\s"}},
       {.out = level2 + loaded_line() + "'mark' called!\npath = \"q\\\"b\\\\s\"\n" +
               "Path 'q\"b\\s' is now marked.\n" + wrote_store_line(),
        .store = R"({"locations":{},"mark":"q\"b\\s","stack":[]})"}},
      {"recall with no mark at level 2",
       {"-ll", "recall"},
       {.store = empty, .command_file = none},
       {.out = level2 + loaded_line() + "'recall' called!\n" + no_mark + wrote_store_line(),
        .status = 1}},
      {"recall --peek at level 2",
       {"-ll", "recall", "-p"},
       {.store = marked_sub, .command_file = none, .dirs = {"sub"}},
       {.out = level2 + loaded_line() + "'recall' called!\nsub\n" + wrote_store_line()}},
      {"recall at level 2",
       {"-ll", "recall"},
       {.store = marked_sub, .command_file = none, .dirs = {"sub"}},
       {.out = level2 + loaded_line() + "'recall' called!\n" + wrote_cmd_line() +
               "Moving to 'sub'.\n" + wrote_store_line()}},
      {"pop --peek at level 2",
       {"-ll", "pop", "-p"},
       {.store = stacked, .command_file = none},
       {.out = level2 + loaded_line() + "'pop' called!\n'/s1'\n" + wrote_store_line(),
        .store = stacked}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Traces share standard output with the data; nothing goes to standard error.
    Expected expected = c.expected;
    // This holds for the failing cases too, whose messages are part of the expected standard
    // output.
    expected.err = "";
    // A case that names no status must succeed; the ones that fail state 1 themselves.
    expected.status = c.expected.status.value_or(0);
    expect_run(c.args, c.fixture, expected);
  }
}

}  // namespace
}  // namespace ravo::e2e
