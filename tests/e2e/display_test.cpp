// How names and paths are shown end to end: the quoted form of trace lines and reader messages,
// and plain text on a terminal, where control characters must not reach the terminal raw.
#include "run_ravo.hpp"
#include "store_json.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace ravo::e2e {
namespace {

using DisplayTest = RavoTest;

TEST_F(DisplayTest, QuotedFormEscapesWhatIsNotPrintableInReaderMessagesAndTraceLines) {
  struct Case {
    std::string_view label;
    std::string text;     // the characters between "a" and "b"
    std::string escaped;  // how the quoted form shows them
    bool can_be_a_directory_name = true;
  };
  const std::vector<Case> cases = {
      // Not printable: one or two of each kind.
      {"no-break space (Zs)", "\u00A0", "\\u{a0}"},
      {"soft hyphen (Cf)", "\u00AD", "\\u{ad}"},
      {"unassigned (Cn)", "\u0378", "\\u{378}"},
      {"zero width space (Cf)", "\u200B", "\\u{200b}"},
      {"line separator (Zl)", "\u2028", "\\u{2028}"},
      {"paragraph separator (Zp)", "\u2029", "\\u{2029}"},
      {"left-to-right isolate (Cf, bidirectional)", "\u2066", "\\u{2066}"},
      {"private use (Co)", "\uE000", "\\u{e000}"},
      {"byte order mark (Cf)", "\uFEFF", "\\u{feff}"},
      {"noncharacters", "\uFDD0\uFFFE\uFFFF", "\\u{fdd0}\\u{fffe}\\u{ffff}"},
      {"unassigned, plane 1", "\U0001BFFF", "\\u{1bfff}"},
      {"last code point", "\U0010FFFF", "\\u{10ffff}"},
      {"combining acute accent (Grapheme_Extend)", "\u0301", "\\u{301}"},
      // Printable beyond ASCII: as it is.
      {"accented letter", "\u00E9", "\u00E9"},
      {"ideographs", "\u65E5\u672C", "\u65E5\u672C"},
      {"emoji", "\U0001F680", "\U0001F680"},
      {"copyright sign", "\u00A9", "\u00A9"},
      // The escapes of control characters, quotes and backslashes, as before.
      {"tab, carriage return, line feed", "\t\r\n", "\\t\\r\\n"},
      {"NUL", std::string(1, '\0'), "\\0", false},
      {"other C0, DEL, C1", "\x01\x7F\u009B", "\\u{1}\\u{7f}\\u{9b}"},
      {"quote, backslash, single quote", "\"\\'", "\\\"\\\\'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string value = "a" + c.text + "b";
    const std::string shown = "\"a" + c.escaped + "b\"";

    // The reader's invalid-type message, where a store file holds a string instead of a map.
    const std::string store = "[" + test::json_string(value) + "]";
    expect_run({"list"}, {.store = store},
               {.out = "",
                .err = "ERROR: Could not load store or create a new one!: " +
                       test::json_error("invalid type: string " + shown + ", expected a map", 1,
                                        static_cast<int>(store.size() - 1)) +
                       "\n",
                .status = 101});

    // The trace line of mark; the message after it, on a pipe, has the path as it is.
    if (!c.can_be_a_directory_name) {
      continue;
    }
    expect_run({"-ll", "mark", value},
               {.store = R"({"locations":{},"mark":null,"stack":[]})", .dirs = {value}},
               {.out = "Debug output set to level 2\n" + loaded_line() + "'mark' called!\npath = " +
                       shown + "\nPath '" + value + "' is now marked.\n" + wrote_store_line(),
                .err = "",
                .status = 0});
  }
}

TEST_F(DisplayTest, TerminalGetsControlCharactersEscapedAndPipesGetTheBytes) {
  struct Case {
    std::string_view label;
    std::string dir;      // a directory under the work directory
    std::string escaped;  // its name as a terminal is shown it
  };
  const std::vector<Case> cases = {
      {"clipboard write (OSC 52)", "c\x1b]52;c;aGVsbG8=\x07", "c\\u{1b}]52;c;aGVsbG8=\\u{7}"},
      {"window title", "t\x1b]0;owned\x1b\\", "t\\u{1b}]0;owned\\u{1b}\\"},
      {"screen clear", "s\x1b[2J\x1b[H", "s\\u{1b}[2J\\u{1b}[H"},
      {"C1 control sequence introducer", "k\u009B31m", "k\\u{9b}31m"},
      {"right-to-left override", "r\u202Etxt.exe", "r\\u{202e}txt.exe"},
      {"line feed and carriage return", "n\nfake\rline", "n\\u{a}fake\\u{d}line"},
      // Invisible: a name that shows like another, or hides what follows.
      {"zero width space and byte order mark", "z\u200B\uFEFF", "z\\u{200b}\\u{feff}"},
      {"tag characters", "g\U000E0041\U000E007F", "g\\u{e0041}\\u{e007f}"},
      {"line and paragraph separators", "p\u2028\u2029", "p\\u{2028}\\u{2029}"},
      {"soft hyphen and word joiner", "h\u00AD\u2060", "h\\u{ad}\\u{2060}"},
      // Not printable, but they shape what they stand by: shown as they are.
      {"combining mark and the joiners", "e\u0301\u200D\u200C", "e\u0301\u200D\u200C"},
  };
  const std::string name = "x\u2067";  // a name holding a bidirectional control, too
  const std::string name_escaped = "x\\u{2067}";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(make_dir(c.dir));
    std::vector<std::string> command_files;
    for (const bool terminal : {true, false}) {
      SCOPED_TRACE(terminal ? "on a terminal" : "on pipes");
      options().stdout_tty = terminal;
      options().stderr_tty = terminal;
      const std::string shown_dir = terminal ? c.escaped : c.dir;
      const std::string shown_name = terminal ? name_escaped : name;
      ASSERT_TRUE(write_ravo_json(R"({"locations":{},"mark":null,"stack":[]})"));

      expect_run(
          {"set", name, c.dir}, {},
          {.out = "Set location '" + shown_name + "' to '" + shown_dir + "'.\n", .status = 0});

      EXPECT_EQ(run("list").out,
                "Locations\n=========\n\n" + shown_name + ": " + shown_dir +
                    "\n\nMark\n====\n\nNo marked path! Use 'ravo mark' to mark the current path."
                    "\n\nStack\n=====\n\nNo paths on the stack! Use 'ravo push' to add the "
                    "current path.\n\n");
      EXPECT_EQ(run("path", name).out, shown_dir + "\n");

      expect_run({"go", name}, {}, {.out = "Moving to '" + shown_dir + "'.\n", .status = 0});
      command_files.push_back(read_ravocmd().value_or("(none)"));

      EXPECT_EQ(run("mark", at(c.dir)).out,
                "Path '" + (terminal ? at(c.escaped) : at(c.dir)) + "' is now marked.\n");

      expect_run({"push", c.dir + "-gone"}, {},
                 {.out = "",
                  .err = "ERROR: No existing location named '" + shown_dir +
                         "-gone', nor is it a path!!\n"});
    }
    // The command file is for the shell, not for people: the same bytes either way.
    EXPECT_EQ(command_files[0], command_files[1]);
    EXPECT_NE(command_files[0], "(none)");
  }
}

// On a terminal the JSON listing writes what plain text escapes as \u escapes, which a JSON
// reader takes for the same characters; a pipe gets the characters themselves.
TEST_F(DisplayTest, JsonOnATerminalEscapesWhatATerminalWouldActOnOrHide) {
  const std::string store =
      R"({"locations":{"rlo\u202etxt":"/p\u200bq","tag\udb40\udc41":"/del\u007f"},)"
      R"("mark":"/bom\ufeff/ls\u2028","stack":["/e\u0301\u200d\u00e9"]})";
  // The reader keeps the members in the order of the file, which the listing follows.
  const std::string raw =
      "{\n  \"locations\": {\n    \"rlo\u202Etxt\": \"/p\u200Bq\",\n    \"tag\U000E0041\": "
      "\"/del\x7f\"\n  },\n  \"mark\": \"/bom\uFEFF/ls\u2028\",\n  \"stack\": [\n    "
      "\"/e\u0301\u200D\u00E9\"\n  ]\n}\n";
  const std::string escaped =
      "{\n  \"locations\": {\n    \"rlo\\u202etxt\": \"/p\\u200bq\",\n    "
      "\"tag\\udb40\\udc41\": \"/del\\u007f\"\n  },\n  \"mark\": "
      "\"/bom\\ufeff/ls\\u2028\",\n  \"stack\": [\n    \"/e\u0301\u200D\u00E9\"\n  ]\n}\n";
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "on a pipe");
    options().stdout_tty = terminal;
    expect_run({"list", "--json"}, {.store = store},
               {.out = terminal ? escaped : raw, .err = "", .status = 0});
  }
}

// A listing of many times the 64 KiB that are printed at a time reads as one made whole: names
// and paths that a terminal gets escaped, in every piece, and none cut in two.
TEST_F(DisplayTest, LongListingsAreShownWholeInEveryPiece) {
  constexpr int k_count = 4'000;
  std::string store = R"({"locations":{)";
  std::string raw_json = "{\n  \"locations\": {\n";
  std::string escaped_json = raw_json;
  std::string raw_text = "Locations\n=========\n\n";
  std::string escaped_text = raw_text;
  for (int i = 0; i < k_count; ++i) {
    // Four digits, so that the names sort as they are numbered.
    std::string digits = std::to_string(i);
    digits.insert(0, 4 - digits.size(), '0');
    const std::string name = "n" + digits + "\u202e" + std::string(20, 'x');
    store += (i > 0 ? "," : "") + ("\"" + name + "\":\"/p" + digits + "\u00e9\"");
    const std::string separator = i + 1 < k_count ? ",\n" : "\n";
    raw_json += "    \"n" + digits + "\u202E" + std::string(20, 'x') + "\": \"/p" + digits +
                "\u00E9\"" + separator;
    escaped_json += "    \"n" + digits + "\\u202e" + std::string(20, 'x') + "\": \"/p" + digits +
                    "\u00E9\"" + separator;
    raw_text += "n" + digits + "\u202E" + std::string(20, 'x') + ": /p" + digits + "\u00E9\n";
    escaped_text +=
        "n" + digits + "\\u{202e}" + std::string(20, 'x') + ": /p" + digits + "\u00E9\n";
  }
  store += R"(},"mark":null,"stack":[]})";
  const std::string tail_json = "  },\n  \"mark\": null,\n  \"stack\": []\n}\n";
  const std::string tail_text =
      "\nMark\n====\n\nNo marked path! Use 'ravo mark' to mark the current path.\n\n"
      "Stack\n=====\n\nNo paths on the stack! Use 'ravo push' to add the current path.\n\n";
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "on a pipe");
    options().stdout_tty = terminal;
    expect_run({"list", "--json"}, {.store = store},
               {.out = (terminal ? escaped_json : raw_json) + tail_json, .err = "", .status = 0});
    expect_run({"list"}, {.store = store},
               {.out = (terminal ? escaped_text : raw_text) + tail_text, .err = "", .status = 0});
  }
}

TEST_F(DisplayTest, EachStreamIsEscapedOnlyWhenItIsTheTerminal) {
  const std::string dir = "e\x1b[31m";
  ASSERT_TRUE(make_dir(dir));
  ASSERT_TRUE(write_ravo_json(R"({"locations":{},"mark":null,"stack":[]})"));
  // Colour settings do not matter: a terminal acts on escapes whether or not it shows colour.
  set_env("NO_COLOR", "1");
  options().stdout_tty = true;
  options().stderr_tty = false;
  EXPECT_EQ(run("push", dir + "x").err,
            "ERROR: No existing location named '" + dir + "x', nor is it a path!!\n");
  EXPECT_EQ(run("mark", dir).out, "Path 'e\\u{1b}[31m' is now marked.\n");
  options().stdout_tty = false;
  options().stderr_tty = true;
  EXPECT_EQ(run("push", dir + "x").err,
            "ERROR: No existing location named 'e\\u{1b}[31mx', nor is it a path!!\n");
  EXPECT_EQ(run("mark", dir).out, "Path '" + dir + "' is now marked.\n");
}

TEST_F(DisplayTest, UsageErrorsShowTheTypedWordEscapedOnATerminal) {
  // A word that a glob could bring in from a directory someone else named.
  const std::string word = "w\x1b]0;t\x07\u202E";
  const std::string escaped = "w\\u{1b}]0;t\\u{7}\\u{202e}";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"set", "a", "b", word}, {"--" + word}, {"list", word}}) {
    SCOPED_TRACE(args.back());
    options().stderr_tty = false;
    const RunResult piped = run(args);
    ASSERT_EQ(piped.status, 2);
    ASSERT_NE(piped.err.find(word), std::string::npos) << piped.err;
    options().stderr_tty = true;
    const RunResult terminal = run(args);
    EXPECT_EQ(terminal.status, 2);
    std::string expected = piped.err;
    for (std::size_t at = expected.find(word); at != std::string::npos;
         at = expected.find(word, at + escaped.size())) {
      expected.replace(at, word.size(), escaped);
    }
    EXPECT_EQ(terminal.err, expected);
  }
}

}  // namespace
}  // namespace ravo::e2e
