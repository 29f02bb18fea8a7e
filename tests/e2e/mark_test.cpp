// Mark and recall end to end: one directory to come back to.
#include "run_ravo.hpp"
#include "store_json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravo::e2e {
namespace {

using MarkTest = RavoTest;

// Runs the eight rows twice, first from a store without a mark and then over '/earlier', so
// sixteen runs in all. Both starts must end with the same output and the same store, which shows
// that the old mark leaves no trace.
TEST_F(MarkTest, MarkReplacesTheMarkWithThePathAsTypedOrTheCurrentDirectory) {
  // a/x and a/b are siblings so that '../x', typed in a/b, leads to a real directory.
  for (const char* dir : {"sub", "a/x", "a/b"}) {
    ASSERT_TRUE(make_dir(dir));
  }
  ASSERT_TRUE(make_symlink("sub", "link"));
  struct Case {
    std::string label;
    std::vector<std::string> args;
    std::string cwd;  // under work()
    // The text expected both in the message and in the store. With an argument it is that argument
    // byte for byte: '../x' typed in a/b stays '../x' and does not become the path of a/x.
    std::string marked;
  };
  const std::vector<Case> cases = {
      {"no path: the current directory", {"mark"}, "", at("")},
      {"no path in a subdirectory", {"mark"}, "sub", at("sub")},
      {"relative path", {"mark", "sub"}, "", "sub"},
      {"parent-relative path", {"mark", "../x"}, "a/b", "../x"},
      {"trailing slash kept", {"mark", "sub/"}, "", "sub/"},
      {"single dot", {"mark", "."}, "", "."},
      {"symbolic link not resolved", {"mark", "link"}, "", "link"},
      {"absolute path", {"mark", at("a/x")}, "", at("a/x")},
  };
  // Each run starts with an earlier mark, which goes without a word.
  for (const std::optional<std::string>& earlier :
       {std::optional<std::string>(), std::optional<std::string>("/earlier")}) {
    for (const Case& c : cases) {
      // The inner parentheses are needed, since + binds tighter than ?:. The condition asks
      // whether there is an earlier mark, not whether its text is empty.
      SCOPED_TRACE(c.label + (earlier ? " over a mark" : " without a mark"));
      // A stale command file is put in place for each run and must be gone afterwards: mark clears
      // it and writes none of its own.
      expect_run(c.args,
                 {.store = test::store_json({.mark = earlier}),
                  .command_file = k_stale_cmd,
                  .cwd = at(c.cwd)},
                 {.out = "Path '" + c.marked + "' is now marked.\n",
                  .err = "",
                  .status = 0,
                  .store = test::store_json({.mark = c.marked}),
                  .command_file = FileState::absent()});
    }
  }
}

TEST_F(MarkTest, MarkTwiceKeepsTheSecond) {
  ASSERT_TRUE(make_dir("one"));
  ASSERT_TRUE(make_dir("two"));
  expect_run({"mark", "one"}, {}, {.out = "Path 'one' is now marked.\n", .status = 0});
  // This run is given no store, so it works on the one the first run left. Only here is the store
  // compared, and it must hold 'two' alone.
  expect_run({"mark", "two"}, {},
             {.out = "Path 'two' is now marked.\n",
              .err = "",
              .status = 0,
              .store = test::store_json({.mark = "two"})});
}

// The stale command file goes even though the run fails, because it is removed before the path is
// looked at. The debug row pins that order: removal, loading the store, then the call.
TEST_F(MarkTest, MarkOfSomethingThatIsNoDirectoryIsFatalAndKeepsTheMark) {
  ASSERT_TRUE(write_file("file", "x"));
  // 'missing' is never created, so the name serves both as the link's absent target and as the
  // missing path.
  ASSERT_TRUE(make_symlink("missing", "dangling"));
  struct Case {
    std::string label;
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"regular file", {"mark", "file"}, ""},
      {"missing path", {"mark", "missing"}, ""},
      {"dangling link", {"mark", "dangling"}, ""},
      {"empty path", {"mark", ""}, ""},
      {"debug level 2 traces the call but no path",
       {"-ll", "mark", "file"},
       "Debug output set to level 2\nCommand file exists. Removing it!\n" + loaded_line() +
           "'mark' called!\n"},
  };
  // Used as the starting store and as the expected one, so a failed mark that touched the store
  // would show.
  const std::string before = test::store_json({.mark = "/earlier"});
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

// Travelling needs the marked directory to exist from the working directory and leaves a cd
// command; peeking prints the stored text unchecked. So '../x' travels from a/b, fails from
// work(), and is still printed there by -p.
TEST_F(MarkTest, RecallTravelsToTheMarkOrPeeksAtIt) {
  for (const char* dir : {"sub", "a/x", "a/b"}) {
    ASSERT_TRUE(make_dir(dir));
  }
  const std::string sub = at("sub");
  const std::string none_marked =
      "No path has been marked!\nCall 'mark' within a directory first.\n";
  struct Case {
    std::string label;
    // No value means no mark, while an empty string is a mark: peeking at it prints a bare newline
    // with status 0, where no mark gives the notice and status 1.
    std::optional<std::string> mark;
    std::vector<std::string> args;
    std::string cwd;  // under work()
    std::string out;
    std::string err;
    // The exact text of the command file after the run, or no value when there must be none.
    std::optional<std::string> cmd;
    // Kept last because the rows are filled by position: those that succeed leave it out and get
    // 0.
    int status = 0;
  };
  const std::vector<Case> cases = {
      {"no mark", std::nullopt, {"recall"}, "", none_marked, "", std::nullopt, 1},
      // With --peek standard output is the path a caller reads, so the notice moves off it.
      {"no mark, peek", std::nullopt, {"recall", "--peek"}, "", "", none_marked, std::nullopt, 1},
      {"no mark, short peek", std::nullopt, {"recall", "-p"}, "", "", none_marked, std::nullopt, 1},
      {"mark", sub, {"recall"}, "", "Moving to '" + sub + "'.\n", "", "cd " + sub + "\n\n"},
      {"mark at debug level 1",
       sub,
       {"-l", "recall"},
       "",
       loaded_line() + wrote_cmd_line() + "Moving to '" + sub + "'.\n",
       "",
       "cd " + sub + "\n\n"},
      {"mark, peek prints it bare", sub, {"recall", "--peek"}, "", sub + "\n", "", std::nullopt},
      {"mark, short peek", sub, {"recall", "-p"}, "", sub + "\n", "", std::nullopt},
      {"empty mark is a mark: peek", "", {"recall", "-p"}, "", "\n", "", std::nullopt},
      {"empty mark is a mark: travel",
       "",
       {"recall"},
       "",
       "",
       "ERROR: '' is a non-existent path!\n",
       std::nullopt,
       1},
      {"marked directory removed",
       at("gone"),
       {"recall"},
       "",
       "",
       "ERROR: '" + at("gone") + "' is a non-existent path!\n",
       std::nullopt,
       1},
      {"relative mark that resolves here",
       "../x",
       {"recall"},
       "a/b",
       "Moving to '../x'.\n",
       "",
       "cd ../x\n\n"},
      {"relative mark that does not resolve here",
       "../x",
       {"recall"},
       "",
       "",
       "ERROR: '../x' is a non-existent path!\n",
       std::nullopt,
       1},
      {"relative mark, peek prints it as stored",
       "../x",
       {"recall", "-p"},
       "",
       "../x\n",
       "",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Recall only reads the mark, so the same store is expected back whether the run succeeds or
    // fails.
    const std::string before = test::store_json({.mark = c.mark});
    // Starting from a stale command file makes each row prove something: a row that travels must
    // replace it, and a peek or a failure must still remove it.
    expect_run(c.args, {.store = before, .command_file = k_stale_cmd, .cwd = at(c.cwd)},
               {.out = c.out,
                .err = c.err,
                .status = c.status,
                .store = before,
                .command_file = FileState::text_or_absent(c.cmd)});
  }
}

}  // namespace
}  // namespace ravo::e2e
