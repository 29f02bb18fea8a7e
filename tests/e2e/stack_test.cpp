// The directory stack end to end: push and pop with their flags.
#include "run_ravo.hpp"
#include "store_json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ravo::e2e {
namespace {

/// The message of pop without --peek on an empty stack.
constexpr std::string_view k_nowhere = "No paths exist on the stack! Going... nowhere.\n";
/// The message of pop with --peek on an empty stack.
constexpr std::string_view k_peek_empty = "No paths exist in the stack!\n";

using StackTest = RavoTest;

// Walks one stack through twelve runs, each starting from the store the run before it left, so the
// order of the steps matters. A push records the directory it is run from, not its destination:
// pushing t from d1, d2 and d3 gives {d1, d2, d3}, and the plain pops then travel to d3, d2 and
// d1.
TEST_F(StackTest, PushesFromThreeDirectoriesPopInReverse) {
  for (const char* dir : {"d1", "d2", "d3", "t"}) {
    ASSERT_TRUE(make_dir(dir));
  }
  const std::string d1 = at("d1");
  const std::string d2 = at("d2");
  const std::string d3 = at("d3");
  const std::string t = at("t");
  // Expected command file text for a move: the cd line followed by an empty line, hence two
  // newlines.
  const auto cd = [](const std::string& path) { return "cd " + path + "\n\n"; };
  const auto moving = [](const std::string& path) { return "Moving to '" + path + "'.\n"; };
  struct Step {
    std::vector<std::string> args;
    // The directory the run starts in. For a push it is also the entry expected to be added; for
    // the later pops it follows the move of the pop before.
    std::string cwd;
    std::string out;
    // Without a value, no command file may exist after the run.
    std::optional<std::string> cmd;
    // Bottom first: a push appends at the back, and a plain pop takes the back.
    std::vector<std::string> stack;  // afterwards
    std::string err;
    int status = 0;
  };
  // The two peeks leave the stack as it was and show both ends: --peek prints d3, the last entry
  // pushed, and -ap prints d1, the first. On the empty stack each form ends with status 1, but the
  // message goes to standard output without peek and to standard error with it.
  const std::vector<Step> steps = {
      {{"push", t}, d1, "Added '" + d1 + "' to stack.\n" + moving(t), cd(t), {d1}},
      {{"push", t}, d2, "Added '" + d2 + "' to stack.\n" + moving(t), cd(t), {d1, d2}},
      {{"push", t}, d3, "Added '" + d3 + "' to stack.\n" + moving(t), cd(t), {d1, d2, d3}},
      {{"pop", "--peek"}, t, "'" + d3 + "'\n", std::nullopt, {d1, d2, d3}},
      {{"pop", "-ap"}, t, "'" + d1 + "'\n", std::nullopt, {d1, d2, d3}},
      {{"pop"}, t, moving(d3), cd(d3), {d1, d2}},
      {{"pop"}, d3, moving(d2), cd(d2), {d1}},
      {{"pop"}, d2, moving(d1), cd(d1), {}},
      {{"pop"}, d1, std::string(k_nowhere), std::nullopt, {}, "", 1},
      {{"pop", "--all"}, d1, std::string(k_nowhere), std::nullopt, {}, "", 1},
      {{"pop", "-p"}, d1, "", std::nullopt, {}, std::string(k_peek_empty), 1},
      {{"pop", "-pa"}, d1, "", std::nullopt, {}, std::string(k_peek_empty), 1},
  };
  // Written once, before the loop. The setups below pass no store, because resetting it between
  // steps would lose the entries that later steps pop.
  ASSERT_TRUE(write_ravo_json(test::store_json({})));
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    // A bare pop has a single argument, so the second is looked at only when there is one. Step 4
    // is traced as "step 4: pop --peek", step 6 as "step 6: pop".
    SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + step.args.front() +
                 (step.args.size() > 1 ? " " + step.args[1] : ""));
    // A stale command file is planted before each step, so a step without a command shows that the
    // old file is gone, not merely that none was written.
    expect_run(step.args, {.command_file = std::string(k_stale_cmd), .cwd = step.cwd},
               {.out = step.out,
                .err = step.err,
                .status = step.status,
                .store = test::store_json({.stack = step.stack}),
                .command_file = FileState::text_or_absent(step.cmd)});
  }
}

// Unlike the walk above, each case brings its own stored stack and does not depend on the others,
// so cases can be added or reordered freely.
TEST_F(StackTest, PopFlagsOnAStoredStack) {
  for (const char* dir : {"d1", "d2", "d3"}) {
    ASSERT_TRUE(make_dir(dir));
  }
  const std::string d1 = at("d1");
  const std::string d2 = at("d2");
  const std::string d3 = at("d3");
  // Only the path is built; the directory is never created, which makes it stand for one removed
  // after it was pushed.
  const std::string gone = at("gone");
  // Expected for --all without peek, even when the move itself then fails.
  const std::string popping_all = "Popping all paths from the stack.\n";
  struct Case {
    std::string label;
    // Bottom first, as is the stack expected afterwards.
    std::vector<std::string> before;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    std::optional<std::string> cmd;
    std::vector<std::string> after;
    int status = 0;
  };
  // With --all the target is the bottom entry and everything above it is dropped too: {d1, d2, d3}
  // moves to d1 and leaves {}. A failed move does not restore anything: {d1, gone} ends as {d1},
  // and {gone, d2} ends empty although d2 still exists. Popping takes one entry, not one
  // directory, so {d1, d1} keeps a d1.
  const std::vector<Case> cases = {
      {"all: travel to the bottom, empty the stack",
       {d1, d2, d3},
       {"pop", "--all"},
       popping_all + "Moving to '" + d1 + "'.\n",
       "",
       "cd " + d1 + "\n\n",
       {}},
      {"all with one entry",
       {d2},
       {"pop", "-a"},
       popping_all + "Moving to '" + d2 + "'.\n",
       "",
       "cd " + d2 + "\n\n",
       {}},
      {"peek and all in long form",
       {d1, d2, d3},
       {"pop", "--peek", "--all"},
       "'" + d1 + "'\n",
       "",
       std::nullopt,
       {d1, d2, d3}},
      {"peek, short form",
       {d1, d2, d3},
       {"pop", "-p"},
       "'" + d3 + "'\n",
       "",
       std::nullopt,
       {d1, d2, d3}},
      {"popped directory removed: entry gone anyway",
       {d1, gone},
       {"pop"},
       "",
       "ERROR: '" + gone + "' is a non-existent path!\n",
       std::nullopt,
       {d1},
       1},
      {"all with a removed bottom entry",
       {gone, d2},
       {"pop", "--all"},
       popping_all,
       "ERROR: '" + gone + "' is a non-existent path!\n",
       std::nullopt,
       {},
       1},
      {"already there: travels anyway",
       {d3},
       {"pop"},
       "Moving to '" + d3 + "'.\n",
       "",
       "cd " + d3 + "\n\n",
       {}},
      {"same directory twice",
       {d1, d1},
       {"pop"},
       "Moving to '" + d1 + "'.\n",
       "",
       "cd " + d1 + "\n\n",
       {d1}},
      {"debug level 1",
       {d1, d2},
       {"-l", "pop"},
       loaded_line() + wrote_cmd_line() + "Moving to '" + d2 + "'.\n",
       "",
       "cd " + d2 + "\n\n",
       {d1}},
  };
  // The setups below name no directory, so this one serves each run. The case that pops d3 relies
  // on it: the run already stands there and must still write its cd command.
  options().cwd = d3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    expect_run(c.args,
               {.store = test::store_json({.stack = c.before}), .command_file = k_stale_cmd},
               {.out = c.out,
                .err = c.err,
                .status = c.status,
                .store = test::store_json({.stack = c.after}),
                .command_file = FileState::text_or_absent(c.cmd)});
  }
}

// The argument is looked up as a location name first and as a directory second; whatever matches
// neither is refused with one and the same message, and the stack stays unchanged.
TEST_F(StackTest, PushTakesALocationFirstThenADirectory) {
  // The directory sub lies inside d1, where the runs start, and d2 beside it, so that ./sub and
  // ../d2 both resolve.
  for (const char* dir : {"d1/sub", "d2", "t"}) {
    ASSERT_TRUE(make_dir(dir));
  }
  // An existing name that is not a directory, which push must refuse like a missing one.
  ASSERT_TRUE(write_file("d1/file", "x"));
  const std::string d1 = at("d1");
  const std::string t = at("t");
  const auto no_such = [](const std::string& name) {
    return "ERROR: No existing location named '" + name + "', nor is it a path!!\n";
  };
  struct Case {
    std::string label;
    // Name and path of the sole location in the store, expected to be unchanged after the run.
    std::pair<std::string, std::string> location;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    // The loop also derives the expected status and stack from this: text means 0 and {d1, d1}, no
    // text means 1 and {d1}. A case that breaks this link would need fields of its own.
    std::optional<std::string> cmd;
  };
  // The name sub fits both a location leading to t and the directory d1/sub, and t must win. A
  // directory argument is passed on as typed, so ./sub gives "cd ./sub", while the stack entry is
  // the absolute d1. At level 2 the path line appears only once the argument has been resolved,
  // yet the store is written after a failure too.
  const std::vector<Case> cases = {
      {"location",
       {"loc", t},
       {"push", "loc"},
       "Added '" + d1 + "' to stack.\nMoving to '" + t + "'.\n",
       "",
       "cd " + t + "\n\n"},
      {"location before a directory of the same name",
       {"sub", t},
       {"push", "sub"},
       "Added '" + d1 + "' to stack.\nMoving to '" + t + "'.\n",
       "",
       "cd " + t + "\n\n"},
      {"relative directory stays relative",
       {"loc", t},
       {"push", "./sub"},
       "Added '" + d1 + "' to stack.\nMoving to './sub'.\n",
       "",
       "cd ./sub\n\n"},
      {"parent-relative directory",
       {"loc", t},
       {"push", "../d2"},
       "Added '" + d1 + "' to stack.\nMoving to '../d2'.\n",
       "",
       "cd ../d2\n\n"},
      {"the current directory itself",
       {"loc", t},
       {"push", "."},
       "Added '" + d1 + "' to stack.\nMoving to '.'.\n",
       "",
       "cd .\n\n"},
      {"the current directory by its absolute path",
       {"loc", t},
       {"push", d1},
       "Added '" + d1 + "' to stack.\nMoving to '" + d1 + "'.\n",
       "",
       "cd " + d1 + "\n\n"},
      {"debug level 1",
       {"loc", t},
       {"-l", "push", "loc"},
       loaded_line() + "Added '" + d1 + "' to stack.\n" + wrote_cmd_line() + "Moving to '" + t +
           "'.\n",
       "",
       "cd " + t + "\n\n"},
      {"debug level 2",
       {"loc", t},
       {"-ll", "push", "loc"},
       "Debug output set to level 2\nCommand file exists. Removing it!\n" + loaded_line() +
           "'push' called!\npath = \"" + t + "\"\nAdded '" + d1 + "' to stack.\n" +
           wrote_cmd_line() + "Moving to '" + t + "'.\n" + wrote_store_line(),
       "",
       "cd " + t + "\n\n"},
      {"neither location nor directory",
       {"loc", t},
       {"push", "nope"},
       "",
       no_such("nope"),
       std::nullopt},
      {"location whose directory is gone",
       {"gone", at("gone")},
       {"push", "gone"},
       "",
       no_such("gone"),
       std::nullopt},
      {"regular file", {"loc", t}, {"push", "file"}, "", no_such("file"), std::nullopt},
      {"empty name", {"loc", t}, {"push", ""}, "", no_such(""), std::nullopt},
      {"names are case-sensitive", {"loc", t}, {"push", "LOC"}, "", no_such("LOC"), std::nullopt},
      {"error at debug level 2: no path line",
       {"loc", t},
       {"-ll", "push", "nope"},
       "Debug output set to level 2\nCommand file exists. Removing it!\n" + loaded_line() +
           "'push' called!\n" + wrote_store_line(),
       no_such("nope"),
       std::nullopt},
  };
  // Both the base for the relative arguments and the entry that a successful push adds.
  options().cwd = d1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The stack already holds the current directory: a push adds it again.
    const std::vector<std::string> after =
        c.cmd ? std::vector<std::string>{d1, d1} : std::vector<std::string>{d1};
    // Every case here that wrote no command file failed.
    expect_run(c.args,
               {.store = test::store_json({.locations = {c.location}, .stack = {d1}}),
                .command_file = k_stale_cmd},
               {.out = c.out,
                .err = c.err,
                .status = c.cmd ? 0 : 1,
                .store = test::store_json({.locations = {c.location}, .stack = after}),
                .command_file = FileState::text_or_absent(c.cmd)});
  }
}

}  // namespace
}  // namespace ravo::e2e
