// Exit statuses end to end: a run that could not do what it was asked ends with 1 after the
// save, with nothing on standard output where that is the data a caller reads; a run that did
// ends with 0.
#include "run_ravo.hpp"
#include "store_json.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravo::e2e {
namespace {

using ExitStatusTest = RavoTest;

// Runs the ravo binary through a table of command lines and checks exit status, both output
// streams, the saved store and the command file of each. Expected texts and starting stores are
// built first, and the table then combines them, so a changed message is edited in one place. The
// loop resets the command file path before each run, since every case shares the one sandbox.
// Failures come first in the table, successes after them, often with the same arguments on a
// different store.
TEST_F(ExitStatusTest, FailuresEndWithOneAfterTheSave) {
  ASSERT_TRUE(make_dir("proj"));
  ASSERT_TRUE(make_dir("top"));
  const std::string proj = at("proj");
  const std::string top = at("top");
  // Never created, so a location, mark or stack entry naming it makes the travel fail.
  const std::string gone = at("gone");
  const std::string empty = test::store_json({});
  // The location shares its name with a directory. With this store `proj` resolves to the full
  // path, while on the empty store `push proj` finds only the directory and travels to the
  // relative `proj`.
  const std::string with_proj = test::store_json({.locations = {{"proj", proj}}});
  const std::string with_gone = test::store_json({.locations = {{"g", gone}}});
  const std::string marked_gone = test::store_json({.mark = gone});
  const std::string marked_proj = test::store_json({.mark = proj});
  // The last element is the top: `pop` on {proj, top} travels to top and leaves {proj}, while `pop
  // --peek --all` prints proj, the bottom.
  const std::string stacked = test::store_json({.stack = {proj, top}});
  const std::string gone_on_top = test::store_json({.stack = {proj, gone}});
  // Popping everything travels to the bottom entry, so the missing path must come first here; a
  // plain `pop` needs it last, as in gone_on_top.
  const std::string gone_at_bottom = test::store_json({.stack = {gone, top}});
  // Quotes the path the travel was aimed at, not the argument: `go g` reports the stored path
  // rather than 'g'.
  const std::string not_a_path = "ERROR: '" + gone + "' is a non-existent path!\n";
  const std::string unwritable = "ERROR: Failed to write to '" + ravocmd_path() + "'!\n";
  const std::string no_path =
      "No existing location named 'nosuch'!\n"
      "Hint: Try 'ravo list' to view existing locations.\n";
  // Expected on standard output for `recall` but on standard error for `recall --peek`.
  const std::string no_mark = "No path has been marked!\nCall 'mark' within a directory first.\n";
  const std::string nowhere = "No paths exist on the stack! Going... nowhere.\n";
  const std::string peek_empty = "No paths exist in the stack!\n";
  // Printed before the travel is tried, so it is expected even when that travel fails. On an empty
  // stack only the `nowhere` text appears.
  const std::string popping_all = "Popping all paths from the stack.\n";
  // Takes the path as ravo is expected to show it, so a relative argument stays relative:
  // moving("top") gives "Moving to 'top'." and a newline.
  const auto moving = [](const std::string& path) { return "Moving to '" + path + "'.\n"; };
  // The command file's whole content, including the blank line after the command.
  const auto cd = [](const std::string& path) { return "cd " + path + "\n\n"; };

  // The table fills these fields by position, so a new or moved field means changing every row.
  struct Case {
    std::vector<std::string> args;
    std::string store;     // before the run
    bool cmd_file_is_dir;  // the command file path is a directory: writes fail
    int status;
    std::string out;
    std::string err;
    // A `{}` in the table is nullopt, not an empty text; a store with nothing in it is written as
    // `empty`.
    std::optional<std::string> after;     // the store afterwards; nullopt: saved unchanged
    std::optional<std::string> cmd_file;  // nullopt: none (the stale one is removed)
  };
  const std::vector<Case> cases = {
      // Names that match nothing.
      {{"go", "nosuch"},
       with_proj,
       false,
       1,
       "Location 'nosuch' doesn't exist in the store!\n",
       "",
       {},
       {}},
      {{"nosuch"},
       with_proj,
       false,
       1,
       "",
       "ERROR: Provided argument 'nosuch' is neither a command, named location, or path!\n",
       {},
       {}},
      {{"-l"},
       with_proj,
       false,
       1,
       loaded_line(),
       "ERROR: Provided argument '-l' is neither a command, named location, or path!\n",
       {},
       {}},
      {{"path", "nosuch"}, with_proj, false, 1, "", no_path, {}, {}},
      // Trace lines keep standard output; only the failure moves off it.
      {{"-ll", "path", "nosuch"},
       with_proj,
       false,
       1,
       "Debug output set to level 2\nCommand file exists. Removing it!\n" + loaded_line() +
           "'path' called!\nname = \"nosuch\"\n" + wrote_store_line(),
       no_path,
       {},
       {}},
      {{"push", "nosuch"},
       stacked,
       false,
       1,
       "",
       "ERROR: No existing location named 'nosuch', nor is it a path!!\n",
       {},
       {}},
      // Travels that fail, whichever command asked for them.
      {{"go", "g"}, with_gone, false, 1, "", not_a_path, {}, {}},
      {{"g"}, with_gone, false, 1, "", not_a_path, {}, {}},
      {{"recall"}, marked_gone, false, 1, "", not_a_path, {}, {}},
      {{"pop"}, gone_on_top, false, 1, "", not_a_path, test::store_json({.stack = {proj}}), {}},
      {{"pop", "--all"}, gone_at_bottom, false, 1, popping_all, not_a_path, empty, {}},
      {{"go", "proj"}, with_proj, true, 1, "", unwritable, {}, {}},
      {{"proj"}, with_proj, true, 1, "", unwritable, {}, {}},
      {{"recall"}, marked_proj, true, 1, "", unwritable, {}, {}},
      {{"pop"}, stacked, true, 1, "", unwritable, test::store_json({.stack = {proj}}), {}},
      {{"pop", "-a"}, stacked, true, 1, popping_all, unwritable, empty, {}},
      // The push stays although its travel failed.
      {{"push", "proj"},
       empty,
       true,
       1,
       "Added '" + work() + "' to stack.\n",
       unwritable,
       test::store_json({.stack = {work()}}),
       {}},
      // Nothing marked, nothing stacked, nothing asked.
      {{"recall"}, empty, false, 1, no_mark, "", {}, {}},
      {{"recall", "--peek"}, empty, false, 1, "", no_mark, {}, {}},
      {{"pop"}, empty, false, 1, nowhere, "", {}, {}},
      {{"pop", "--all"}, empty, false, 1, nowhere, "", {}, {}},
      {{"pop", "--peek"}, empty, false, 1, "", peek_empty, {}, {}},
      {{"pop", "--peek", "--all"}, empty, false, 1, "", peek_empty, {}, {}},
      {{},
       with_proj,
       false,
       1,
       "",
       "ERROR: No arguments provided!\nHint: Use --help for a list of commands\n",
       {},
       {}},

      // Runs that did what was asked keep status 0.
      {{"go", "proj"}, with_proj, false, 0, moving(proj), "", {}, cd(proj)},
      {{"proj"}, with_proj, false, 0, moving(proj), "", {}, cd(proj)},
      {{"top"}, with_proj, false, 0, moving("top"), "", {}, cd("top")},
      {{"path", "proj"}, with_proj, false, 0, proj + "\n", "", {}, {}},
      {{"path", "top"}, with_proj, false, 0, "top\n", "", {}, {}},
      {{"recall", "--peek"}, marked_proj, false, 0, proj + "\n", "", {}, {}},
      {{"recall"}, marked_proj, false, 0, moving(proj), "", {}, cd(proj)},
      {{"pop", "--peek"}, stacked, false, 0, "'" + top + "'\n", "", {}, {}},
      {{"pop", "--peek", "--all"}, stacked, false, 0, "'" + proj + "'\n", "", {}, {}},
      {{"pop"}, stacked, false, 0, moving(top), "", test::store_json({.stack = {proj}}), cd(top)},
      {{"push", "proj"},
       empty,
       false,
       0,
       "Added '" + work() + "' to stack.\n" + moving("proj"),
       "",
       test::store_json({.stack = {work()}}),
       cd("proj")},
      // Afterwards the name is not there, which is what forget is for.
      {{"forget", "nosuch"},
       with_proj,
       false,
       0,
       "No existing location named 'nosuch'! Forgetting nothing.\n",
       "",
       {},
       {}},
      // Only empty arguments ask for nothing.
      {{""}, with_proj, false, 0, "", "", {}, {}},
      {{"mark"},
       empty,
       false,
       0,
       "Path '" + work() + "' is now marked.\n",
       "",
       test::store_json({.mark = work()}),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " on " + c.store +
                 (c.cmd_file_is_dir ? " with a command file that is a directory" : ""));
    // The case before may have left a file or a directory here, and either could get in the way of
    // the setup below.
    std::filesystem::remove_all(ravocmd_path());
    if (c.cmd_file_is_dir) {
      ASSERT_TRUE(make_dir(ravocmd_path()));
    } else {
      // A leftover command must be present before the run, or a case expecting no command file
      // would pass even if ravo never removed one.
      ASSERT_TRUE(write_ravocmd(k_stale_cmd));
    }
    // Without an `after` text the store must equal its starting text. When the path is a directory
    // there is no content to compare, so a default FileState is passed and the check below covers
    // that case.
    expect_run(
        c.args, {.store = c.store},
        {.out = c.out,
         .err = c.err,
         .status = c.status,
         .store = c.after.value_or(c.store),
         .command_file = c.cmd_file_is_dir ? FileState() : FileState::text_or_absent(c.cmd_file)});
    // A failed write must leave the directory in place, not replace it with a file.
    if (c.cmd_file_is_dir) {
      EXPECT_TRUE(std::filesystem::is_directory(ravocmd_path()));
    }
  }
}

}  // namespace
}  // namespace ravo::e2e
