// Named locations end to end: set, go, forget, path and the default travel of a bare argument.
#include "run_ravo.hpp"
#include "store_json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ravo::e2e {
namespace {

/// A location table in test order: name, then path.
using Locations = std::vector<std::pair<std::string, std::string>>;

// Fixture for stores with more than one location. Saved members may come in any order, so such a
// store can't be compared as one exact text; tests with at most one location afterwards can pass
// that text to expect_run instead.
class LocationsTest : public RavoTest {
 public:
  /// Checks that the store file holds exactly `locations` (in any member order), no mark and an
  /// empty stack.
  void expect_locations(const Locations& locations) const {
    // The size, both ends and each member are checked separately, and together they pin the
    // content without fixing the order. For other=/o and proj=one the text is 14 + 12 + 1 + 12 +
    // 25 = 64 bytes whichever member comes first, while an extra member would make it longer.
    const std::optional<std::string> stored = read_ravo_json();
    // The dereferences below need a value. A failed ASSERT returns from this helper only, so the
    // calling test carries on, and the helper has to return void.
    ASSERT_TRUE(stored.has_value());
    const std::string expected = test::store_json({.locations = locations});
    EXPECT_EQ(stored->size(), expected.size()) << *stored;
    EXPECT_TRUE(stored->starts_with("{\"locations\":{")) << *stored;
    EXPECT_TRUE(stored->ends_with("},\"mark\":null,\"stack\":[]}")) << *stored;
    for (const auto& [name, path] : locations) {
      // Name and path are searched as one escaped pair, so two locations with swapped paths fail
      // here although the size still matches.
      EXPECT_NE(stored->find(test::json_string(name) + ":" + test::json_string(path)),
                std::string::npos)
          << name << " in " << *stored;
    }
  }
};

TEST_F(LocationsTest, SetStoresThePathAsTypedOrTheCurrentDirectory) {
  // The directory literally named ~ lets an unexpanded tilde pass the directory check, and a/x is
  // what ../x means when the run starts in a/b.
  for (const char* dir : {"sub", "a/x", "a/b", "~"}) {
    ASSERT_TRUE(make_dir(dir));
  }
  ASSERT_TRUE(make_symlink("sub", "link"));
  // One row is one run on an empty store. The field stored is used twice: raw in the expected
  // message and, escaped by store_json, in the expected file.
  struct Case {
    std::string label;
    std::vector<std::string> args;
    std::string cwd;  // under work()
    std::string name;
    std::string stored;
  };
  // Without a path argument the absolute current directory is stored; with one, the typed text is
  // kept unchanged. A relative path is still checked from the current directory: ../x typed in a/b
  // finds a/x, yet the store receives ../x.
  const std::vector<Case> cases = {
      {"no path: the current directory", {"set", "proj"}, "", "proj", at("")},
      {"no path in a subdirectory", {"set", "proj"}, "sub", "proj", at("sub")},
      {"relative path", {"set", "proj", "sub"}, "", "proj", "sub"},
      {"parent-relative path", {"set", "proj", "../x"}, "a/b", "proj", "../x"},
      {"trailing slash kept", {"set", "proj", "sub/"}, "", "proj", "sub/"},
      {"single dot", {"set", "proj", "."}, "", "proj", "."},
      {"symbolic link not resolved", {"set", "proj", "link"}, "", "proj", "link"},
      {"tilde not expanded", {"set", "proj", "~"}, "", "proj", "~"},
      {"absolute path", {"set", "proj", at("a/x")}, "", "proj", at("a/x")},
      {"alias add", {"add", "proj", "sub"}, "", "proj", "sub"},
      {"name with quotes and spaces",
       {"set", "my \"dir\" \\ x", "sub"},
       "",
       "my \"dir\" \\ x",
       "sub"},
  };
  for (const Case& c : cases) {
    // The checks fail inside a shared helper, so the label is what tells which row was running.
    SCOPED_TRACE(c.label);
    // The stale command file is planted so that its absence afterwards proves that set removes it.
    // With a single location there is no order to vary, so the whole store text is compared.
    expect_run(c.args,
               {.store = test::store_json({}), .command_file = k_stale_cmd, .cwd = at(c.cwd)},
               {.out = "Set location '" + c.name + "' to '" + c.stored + "'.\n",
                .err = "",
                .status = 0,
                .store = test::store_json({.locations = {{c.name, c.stored}}}),
                .command_file = FileState::absent()});
  }
}

TEST_F(LocationsTest, SetReplacesAnEntryAndKeepsTheOthers) {
  ASSERT_TRUE(make_dir("one"));
  ASSERT_TRUE(make_dir("two"));
  // The store is written once and both runs below work on it, so the second run has to find what
  // the first one saved.
  ASSERT_TRUE(write_ravo_json(test::store_json({.locations = {{"other", "/o"}}})));

  expect_run({"set", "proj", "one"}, {},
             {.out = "Set location 'proj' to 'one'.\n", .err = "", .status = 0});
  expect_locations({{"other", "/o"}, {"proj", "one"}});

  // The paths one and two have the same length, so the size check can't tell an update from no
  // change; the search for the proj pair does. A second proj entry beside the old one would show
  // up as a longer file.
  expect_run({"set", "proj", "two"}, {},
             {.out = "Set location 'proj' to 'two'.\n", .err = "", .status = 0});
  expect_locations({{"other", "/o"}, {"proj", "two"}});
}

TEST_F(LocationsTest, SetToSomethingThatIsNoDirectoryIsFatalAndKeepsTheStore) {
  ASSERT_TRUE(write_file("file", "x"));
  // The link itself exists but its target does not, which separates a check of the link from a
  // check of what it points to.
  ASSERT_TRUE(make_symlink("missing", "dangling"));
  // The location already exists with another path, so a run that overwrote or dropped it before
  // failing would change this text.
  const std::string before = test::store_json({.locations = {{"proj", "/old"}}});
  struct Case {
    std::string label;
    std::vector<std::string> args;
    std::string out;
  };
  // The path is rejected before any "Set location" message, so standard output stays empty unless
  // tracing is on. The level 3 row shows the order: the command file is removed, the store is
  // loaded, the command is reported, and only then does the path check fail, with no line about
  // writing the store.
  const std::vector<Case> cases = {
      {"regular file", {"set", "proj", "file"}, ""},
      {"missing path", {"set", "proj", "missing"}, ""},
      {"dangling link", {"set", "proj", "dangling"}, ""},
      {"empty path", {"set", "proj", ""}, ""},
      {"through the alias", {"add", "proj", "file"}, ""},
      {"debug level 3 traces first",
       {"-lll", "set", "proj", "file"},
       "Debug output set to level 3\nCommand file exists. Removing it!\n" + loaded_line() +
           "'set' command used!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    expect_run(c.args, {.store = before, .command_file = k_stale_cmd},
               {.out = c.out,
                .err = resolve_failure("Provided path is not a directory!"),
                .status = 101,
                .store = before,
                .command_file = FileState::absent()});
  }
}

TEST_F(LocationsTest, GoTravelsToTheStoredPathFromTheCurrentDirectory) {
  for (const char* dir : {"sub", "a/x", "a/b"}) {
    ASSERT_TRUE(make_dir(dir));
  }
  ASSERT_TRUE(write_file("file", "x"));
  // An empty cmd means that no command file may exist after the run. The status defaults to 0, so
  // only the failing rows spell it out.
  struct Case {
    std::string label;
    std::string stored;  // the path of location proj
    std::vector<std::string> args;
    std::string cwd;  // under work()
    std::string out;
    std::string err;
    std::optional<std::string> cmd;
    int status = 0;
  };
  const std::string sub = at("sub");
  // A stored relative path is resolved from where go is run, not from where it was set: ../x works
  // in a/b, where a/x exists, and fails in the work directory. A path that isn't a directory is
  // reported on standard error and an unknown name on standard output, both with status 1. The sub
  // row proves that go looks at names only, since a directory sub exists but no location does.
  const std::vector<Case> cases = {
      {"absolute", sub, {"go", "proj"}, "", "Moving to '" + sub + "'.\n", "", "cd " + sub + "\n\n"},
      {"alias to", sub, {"to", "proj"}, "", "Moving to '" + sub + "'.\n", "", "cd " + sub + "\n\n"},
      {"hidden alias goto",
       sub,
       {"goto", "proj"},
       "",
       "Moving to '" + sub + "'.\n",
       "",
       "cd " + sub + "\n\n"},
      {"debug level 1",
       sub,
       {"-l", "go", "proj"},
       "",
       loaded_line() + wrote_cmd_line() + "Moving to '" + sub + "'.\n",
       "",
       "cd " + sub + "\n\n"},
      {"single dot stays where the shell is",
       ".",
       {"go", "proj"},
       "",
       "Moving to '.'.\n",
       "",
       "cd .\n\n"},
      {"relative path that resolves here",
       "../x",
       {"go", "proj"},
       "a/b",
       "Moving to '../x'.\n",
       "",
       "cd ../x\n\n"},
      {"relative path that does not resolve here",
       "../x",
       {"go", "proj"},
       "",
       "",
       "ERROR: '../x' is a non-existent path!\n",
       std::nullopt,
       1},
      {"directory removed since it was stored",
       at("gone"),
       {"go", "proj"},
       "",
       "",
       "ERROR: '" + at("gone") + "' is a non-existent path!\n",
       std::nullopt,
       1},
      {"stored path is a regular file",
       at("file"),
       {"go", "proj"},
       "",
       "",
       "ERROR: '" + at("file") + "' is a non-existent path!\n",
       std::nullopt,
       1},
      {"unknown name, even with a directory of that name",
       sub,
       {"go", "sub"},
       "",
       "Location 'sub' doesn't exist in the store!\n",
       "",
       std::nullopt,
       1},
      {"names are case-sensitive",
       sub,
       {"go", "PROJ"},
       "",
       "Location 'PROJ' doesn't exist in the store!\n",
       "",
       std::nullopt,
       1},
      {"no prefix matching",
       sub,
       {"go", "pro"},
       "",
       "Location 'pro' doesn't exist in the store!\n",
       "",
       std::nullopt,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string before = test::store_json({.locations = {{"proj", c.stored}}});
    // The store must come back byte for byte even when travel fails, and the stale command file
    // must be either replaced or gone, so that an old cd can't survive a failed run.
    expect_run(c.args, {.store = before, .command_file = k_stale_cmd, .cwd = at(c.cwd)},
               {.out = c.out,
                .err = c.err,
                .status = c.status,
                .store = before,
                .command_file = FileState::text_or_absent(c.cmd)});
  }
}

// Three runs share one store: set saves the name, go looks it up, and the bare word then runs the
// command. The path sub is relative, so set and go both have to start in the work directory.
TEST_F(LocationsTest, ACommandNameIsAValidLocationName) {
  ASSERT_TRUE(make_dir("sub"));
  ASSERT_TRUE(write_ravo_json(test::store_json({})));

  expect_run({"set", "list", "sub"}, {},
             {.out = "Set location 'list' to 'sub'.\n",
              .status = 0,
              .store = test::store_json({.locations = {{"list", "sub"}}})});

  expect_run({"go", "list"}, {},
             {.out = "Moving to 'sub'.\n", .err = "", .command_file = "cd sub\n\n"});

  // As the first argument the word is the command, not the location.
  const RunResult r =
      expect_run({"list"}, {}, {.err = "", .status = 0, .command_file = FileState::absent()});
  // Only the start is compared, because the mark and stack sections follow the locations.
  EXPECT_TRUE(r.out.starts_with("Locations\n=========\n\nlist: sub\n\n")) << r.out;
}

TEST_F(LocationsTest, ForgetRemovesOnlyAnExactName) {
  struct Case {
    std::string label;
    std::vector<std::string> args;
    std::string out;
    Locations after;
  };
  // Two locations are needed to show that removing one leaves the other, and that a name that
  // doesn't match leaves both.
  const Locations both = {{"proj", "/p"}, {"docs", "/d"}};
  // Forgetting an unknown name is a notice with status 0, unlike go and path, which end with
  // status 1 for one.
  const std::vector<Case> cases = {
      {"forget", {"forget", "proj"}, "Removed location named 'proj'.\n", {{"docs", "/d"}}},
      {"alias unset", {"unset", "proj"}, "Removed location named 'proj'.\n", {{"docs", "/d"}}},
      {"alias delete", {"delete", "proj"}, "Removed location named 'proj'.\n", {{"docs", "/d"}}},
      {"alias remove", {"remove", "proj"}, "Removed location named 'proj'.\n", {{"docs", "/d"}}},
      {"unknown name",
       {"forget", "nope"},
       "No existing location named 'nope'! Forgetting nothing.\n",
       both},
      {"names are case-sensitive",
       {"forget", "Proj"},
       "No existing location named 'Proj'! Forgetting nothing.\n",
       both},
      {"debug level 1 adds nothing",
       {"-l", "forget", "docs"},
       loaded_line() + "Removed location named 'docs'.\n",
       {{"proj", "/p"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each row gets a fresh store with both locations, so the rows don't depend on each other.
    expect_run(c.args,
               {.store = test::store_json({.locations = both}), .command_file = k_stale_cmd},
               {.out = c.out, .err = "", .status = 0, .command_file = FileState::absent()});
    expect_locations(c.after);
  }
}

TEST_F(LocationsTest, PathPrintsTheLocationThenADirectoryThenANotice) {
  for (const char* dir : {"p", "sub", "elsewhere", "@proj-dir"}) {
    ASSERT_TRUE(make_dir(dir));
  }
  // A regular file tests that existing is not enough: path accepts only a directory when no
  // location matches.
  ASSERT_TRUE(write_file("file", "x"));
  // "sub" is both a location and a directory here.
  const Locations locations = {{"proj", at("p")}, {"sub", at("elsewhere")}};
  const auto not_found = [](const std::string& name) {
    return "No existing location named '" + name +
           "'!\nHint: Try 'ravo list' to view existing locations.\n";
  };
  struct Case {
    std::string label;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status = 0;
  };
  // A location wins over a directory of the same name, so sub prints the path of elsewhere. The
  // sentence form at level 1 belongs to locations; a directory is echoed bare, as typed. The row
  // with ../cwd/p leaves the work directory and enters it again, so it needs that directory to be
  // called cwd.
  const std::vector<Case> cases = {
      {"location, bare path at level 0", {"path", "proj"}, at("p") + "\n"},
      {"location, sentence at level 1",
       {"-l", "path", "proj"},
       loaded_line() + "The path for 'proj' is '" + at("p") + "'.\n"},
      {"alias show", {"show", "proj"}, at("p") + "\n"},
      {"alias resolve", {"resolve", "proj"}, at("p") + "\n"},
      {"location before directory", {"path", "sub"}, at("elsewhere") + "\n"},
      {"directory typed relative", {"path", "p"}, "p\n"},
      {"directory at level 1 is still bare", {"-l", "path", "p"}, loaded_line() + "p\n"},
      {"dot stays a dot", {"path", "."}, ".\n"},
      {"parent-relative directory", {"path", "../cwd/p"}, "../cwd/p\n"},
      {"leading @ is part of the name", {"path", "@proj"}, "", not_found("@proj"), 1},
      {"leading @ directory is just a directory", {"path", "@proj-dir"}, "@proj-dir\n"},
      {"regular file", {"path", "file"}, "", not_found("file"), 1},
      {"unknown name", {"path", "nope"}, "", not_found("nope"), 1},
      {"names are case-sensitive", {"path", "Proj"}, "", not_found("Proj"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    expect_run(
        c.args, {.store = test::store_json({.locations = locations}), .command_file = k_stale_cmd},
        {.out = c.out, .err = c.err, .status = c.status, .command_file = FileState::absent()});
    // Looking a name up must not change the store, whether it was found or not.
    expect_locations(locations);
  }
}

TEST_F(LocationsTest, DefaultTravelTakesTheFirstNonEmptyArgument) {
  for (const char* dir : {"p", "sub", "elsewhere", "q"}) {
    ASSERT_TRUE(make_dir(dir));
  }
  ASSERT_TRUE(write_file("file", "x"));
  // "sub" is both a location and a directory; "gone" points at nothing.
  const Locations locations = {{"proj", at("p")}, {"sub", at("elsewhere")}, {"gone", at("gone")}};
  // The text is the argument that was taken as the target, which in the rows starting with a debug
  // flag is the flag and not proj.
  const auto neither = [](const std::string& text) {
    return "ERROR: Provided argument '" + text +
           "' is neither a command, named location, or path!\n";
  };
  struct Case {
    std::string label;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    std::optional<std::string> cmd;
    int status = 0;
  };
  // The first non-empty argument is the target, even a flag: with -l before proj the level still
  // rises, hence the loaded line, but travel to -l fails. After the location the same flag only
  // adds traces. A matching location is final, so gone fails on its missing path. The level 2 row
  // shows the order of a full run: old command file removed, store loaded, new command file
  // written, move reported, store written last.
  const std::vector<Case> cases = {
      {"location", {"proj"}, "Moving to '" + at("p") + "'.\n", "", "cd " + at("p") + "\n\n"},
      {"location before directory",
       {"sub"},
       "Moving to '" + at("elsewhere") + "'.\n",
       "",
       "cd " + at("elsewhere") + "\n\n"},
      {"directory, kept relative", {"q"}, "Moving to 'q'.\n", "", "cd q\n\n"},
      {"parent-relative directory", {"../cwd/q"}, "Moving to '../cwd/q'.\n", "", "cd ../cwd/q\n\n"},
      {"location whose directory is gone",
       {"gone"},
       "",
       "ERROR: '" + at("gone") + "' is a non-existent path!\n",
       std::nullopt,
       1},
      {"nothing of that name", {"nope"}, "", neither("nope"), std::nullopt, 1},
      {"names are case-sensitive", {"Proj"}, "", neither("Proj"), std::nullopt, 1},
      {"regular file", {"file"}, "", neither("file"), std::nullopt, 1},
      {"debug flag first is taken as the target",
       {"-l", "proj"},
       loaded_line(),
       neither("-l"),
       std::nullopt,
       1},
      {"long debug flag first",
       {"--debug", "proj"},
       loaded_line(),
       neither("--debug"),
       std::nullopt,
       1},
      {"debug flag after the location",
       {"proj", "-l"},
       loaded_line() + wrote_cmd_line() + "Moving to '" + at("p") + "'.\n",
       "",
       "cd " + at("p") + "\n\n"},
      {"debug level 2 adds no trace of its own",
       {"proj", "-ll"},
       "Debug output set to level 2\nCommand file exists. Removing it!\n" + loaded_line() +
           wrote_cmd_line() + "Moving to '" + at("p") + "'.\n" + wrote_store_line(),
       "",
       "cd " + at("p") + "\n\n"},
      {"empty argument only", {""}, "", "", std::nullopt},
      {"empty argument is skipped", {"", "-l"}, loaded_line(), neither("-l"), std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    expect_run(c.args,
               {.store = test::store_json({.locations = locations}), .command_file = k_stale_cmd},
               {.out = c.out,
                .err = c.err,
                .status = c.status,
                .command_file = FileState::text_or_absent(c.cmd)});
    // Travel only reads the locations, so all three must remain, including gone, whose directory
    // is missing.
    expect_locations(locations);
  }
}

TEST_F(LocationsTest, DefaultTravelWithOnlyAnEmptyArgumentCreatesTheStore) {
  // No store file is written first, so whatever is read below was created by this run.
  const RunResult r = run("");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // A missing file would give an empty optional, which equals no string, so this checks both that
  // the file exists and that it holds the empty store.
  EXPECT_EQ(read_ravo_json(), test::store_json({}));
  // No command file was planted here, so this shows that none is created, where the table above
  // shows that an old one is removed.
  EXPECT_FALSE(ravocmd_exists());
}

}  // namespace
}  // namespace ravo::e2e
