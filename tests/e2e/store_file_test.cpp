// The store file end to end: loading, creating and saving .ravo.json, its error reports, and
// stores that are broken, huge or deeply nested.
#include "run_ravo.hpp"
#include "store_file_support.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo::e2e {
namespace {

using StoreFileE2eTest = RavoTest;

// Runs `list` without a store file, first untraced and then with -l, and checks that the run saves
// an empty store. The fixture asks for an absent store in both rounds, because the first run
// creates the file and the second would otherwise load it. At level 1 the not-found line takes the
// place of the usual load line, ahead of the same listing.
TEST_F(StoreFileE2eTest, MissingStoreIsCreatedByTheSave) {
  const std::string listing =
      "Locations\n=========\n\nNo locations set! Use 'ravo set' to set a location.\n\n"
      "Mark\n====\n\nNo marked path! Use 'ravo mark' to mark the current path.\n\n"
      "Stack\n=====\n\nNo paths on the stack! Use 'ravo push' to add the current path.\n\n";
  const std::string not_found =
      "Ravo data not found at '" + ravo_json_path() + "'. Creating new, empty, data store.\n";
  for (const bool traced : {false, true}) {
    SCOPED_TRACE(traced ? "level 1" : "level 0");
    expect_run(
        traced ? std::vector<std::string>{"-l", "list"} : std::vector<std::string>{"list"},
        {.store = FileState::absent()},
        {.out = (traced ? not_found : "") + listing, .err = "", .status = 0, .store = k_new_store});
    // The mask 07777 keeps the set-ID and sticky bits in the comparison, so none of them may be
    // set. With a umask of 022 the expected mode is 0644: a save that goes through a private
    // temporary file must not leave that file's tighter mode on the store.
    EXPECT_EQ(status_of(ravo_json_path()).st_mode & 07777, 0666 & ~current_umask());
    EXPECT_EQ(leftovers(home()), std::vector<std::string>{});
  }
}

// Gives ravo texts that it must refuse, and checks the exact report, exit status 101 and that the
// file keeps its bytes. The command is `set`, which would add a location if the run got past
// loading, so an unchanged store also shows that nothing was saved over the user's broken file.
TEST_F(StoreFileE2eTest, TextThatIsNoStoreEndsTheRunAndStays) {
  struct Case {
    std::string text;
    // The message with its position, without the prefix that load_failure puts in front.
    std::string description;
  };
  const std::vector<Case> cases = {
      // The examples of the record's format.
      {"", json_error("EOF while parsing a value", 1, 0)},
      {"{locations: {}}", json_error("key must be a string", 1, 2)},
      {R"({"locations":{},"mark":null})", json_error("missing field `stack`", 1, 28)},
      {R"({"stack":[],"stack":[]})", json_error("duplicate field `stack`", 1, 19)},
      {R"({"locations":[]})", json_error("invalid type: sequence, expected a map", 1, 13)},
      {R"({"locations":{"a":5},"stack":[]})",
       json_error("invalid type: integer `5`, expected path string", 1, 19)},
      {"[{},null]",
       json_error("invalid length 2, expected struct RavoStore with 3 elements", 1, 9)},
      {R"({"locations":{},"stack":[]} x)", json_error("trailing characters", 1, 29)},
      // The edge cases.
      {"\xEF\xBB\xBF" + k_new_store, json_error("expected value", 1, 1)},
      {"  \n\t\r ", json_error("EOF while parsing a value", 2, 3)},
      {R"({"locations":{},"stack":[],"extra":tru})", json_error("expected ident", 1, 39)},
      {R"({"locations":{},"mark":null,"stack":[],"mark":"/m"})",
       json_error("duplicate field `mark`", 1, 45)},
      {"[{},null,[],[]]", json_error("trailing characters", 1, 13)},
      {"[]", json_error("invalid length 0, expected struct RavoStore with 3 elements", 1, 2)},
      {R"({"Locations":{},"stack":[]})", json_error("missing field `locations`", 1, 27)},
      {R"({"stack":[]})", json_error("missing field `locations`", 1, 12)},
      // Values of the wrong type, as the report shows them.
      {"5", json_error("invalid type: integer `5`, expected struct RavoStore", 1, 1)},
      {"null", json_error("invalid type: null, expected struct RavoStore", 1, 4)},
      {R"({"locations":{},"mark":truex,"stack":[]})",
       json_error("invalid type: boolean `true`, expected path string", 1, 27)},
      {R"({"locations":{},"mark":nullx,"stack":[]})", json_error("expected `,` or `}`", 1, 28)},
      {R"({"locations":{},"mark":1.5,"stack":[]})",
       json_error("invalid type: floating point `1.5`, expected path string", 1, 26)},
      {R"({"locations":{},"mark":-0,"stack":[]})",
       json_error("invalid type: floating point `-0.0`, expected path string", 1, 25)},
      {R"({"locations":{},"mark":1e16,"stack":[]})",
       json_error("invalid type: floating point `1e+16`, expected path string", 1, 27)},
      {R"({"locations":{},"mark":18446744073709551616,"stack":[]})",
       json_error("invalid type: floating point `1.8446744073709552e+19`, expected path string", 1,
                  43)},
      {R"({"locations":{},"mark":-9223372036854775808,"stack":[]})",
       json_error("invalid type: integer `-9223372036854775808`, expected path string", 1, 43)},
      {R"({"locations":{},"mark":"x","stack":{}})",
       json_error("invalid type: map, expected a sequence", 1, 35)},
      {R"({"locations":{},"stack":["a",false]})",
       json_error("invalid type: boolean `false`, expected path string", 1, 34)},
      {R"({"locations":{},"stack":"a\"\\\t\r\n\u0000\u0001\u007f"})",
       json_error(R"(invalid type: string "a\"\\\t\r\n\0\u{1}\u{7f}", expected a sequence)", 1,
                  55)},
      // Syntax errors, also across lines.
      {R"({"locations":{},])", json_error("key must be a string", 1, 17)},
      {R"({"locations":{},"stack":[],})", json_error("trailing comma", 1, 28)},
      {R"({"locations":{},"stack":[])", json_error("EOF while parsing an object", 1, 26)},
      {"{\"locations\":{},\"stack\":[\"/a\"\n,\n\"/b\" \"/c\"]}",
       json_error("expected `,` or `]`", 3, 6)},
      {R"({"locations":{},"stack":["\q"]})", json_error("invalid escape", 1, 28)},
      {R"({"locations":{},"stack":["\u12G4"]})", json_error("invalid escape", 1, 32)},
      {R"({"locations":{},"stack":["\udc00"]})",
       json_error("lone leading surrogate in hex escape", 1, 32)},
      {R"({"locations":{},"stack":["\ud800x"]})",
       json_error("unexpected end of hex escape", 1, 33)},
      {"{\"locations\":{},\"stack\":[\"a\x01\"]}",
       json_error("control character (\\u0000-\\u001F) found while parsing a string", 1, 28)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The stale command file goes before the store is read.
    expect_run({"set", "x", "/tmp"}, {.store = c.text, .command_file = "cd /\n\n"},
               {.out = "",
                .err = load_failure(c.description),
                .status = 101,
                .store = c.text,
                .command_file = FileState::absent()});
  }
  // Checked once after the loop, since files left by any of the runs would pile up in the same
  // home.
  EXPECT_EQ(leftovers(home()), std::vector<std::string>{});
}

// Cuts one valid store at each length from 0 to one short of the whole, and works out with a small
// scanner which end-of-text error the cut must give. The scanner relies on `whole` being valid
// JSON: it never checks that brackets match. If `whole` changes, it must stay on one line and in
// ASCII, and null must remain its only bare word, or the expectations below no longer hold.
TEST_F(StoreFileE2eTest, EveryTruncatedStoreIsAnEndOfTextError) {
  // Names, escapes, a mark, a stack with an empty path: each cut lands somewhere else.
  const std::string whole = R"({"locations":{"a b":"/x\"y\u00e9"},"mark":null,"stack":["/s",""]})";
  for (std::size_t length = 0; length < whole.size(); ++length) {
    const std::string text = whole.substr(0, length);
    SCOPED_TRACE(text);
    // What the reader was in when the text ran out.
    std::string inside;
    // These flags and the stack of open brackets are rebuilt from the start for each cut, so no
    // state carries over from one length to the next.
    bool in_string = false;
    bool escaped = false;
    std::vector<char> open;
    for (const char c : text) {
      if (in_string) {
        if (escaped) {
          escaped = false;
        } else if (c == '\\') {
          escaped = true;
        } else if (c == '"') {
          in_string = false;
        }
      } else if (c == '"') {
        in_string = true;
      } else if (c == '{' || c == '[') {
        open.push_back(c);
      } else if (c == '}' || c == ']') {
        // The stack is never empty at this point, as each closing bracket in `whole` follows its
        // opening one.
        open.pop_back();
      }
    }
    // A text ending in the complete word `null` matches none of these three, so it counts as a
    // finished value and the error names the enclosing object instead.
    const bool in_word = text.ends_with("n") || text.ends_with("nu") || text.ends_with("nul");
    // This has to be tested first: within a string, a last character such as `n` or `:` is only
    // text and says nothing about the structure.
    if (in_string) {
      inside = "a string";
    } else if (text.empty() || in_word || text.ends_with(":") || text.ends_with(",")) {
      inside = "a value";
    } else {
      // The outermost brace is closed only by the last character of `whole`, which no cut
      // includes, so a text that is not empty has at least one open bracket. After `"stack":["/s"`
      // the innermost one is `[`, which gives "a list".
      inside = open.back() == '{' ? "an object" : "a list";
    }
    expect_run({"list"}, {.store = text},
               {.err = load_failure(
                    json_error("EOF while parsing " + inside, 1, static_cast<int>(length))),
                .status = 101,
                .store = text});
  }
  // The whole text reads, which shows the cuts above are what fails.
  ASSERT_TRUE(write_ravo_json(whole));
  const RunResult r = run("list");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_ravo_json(), R"({"locations":{"a b":"/x\"yé"},"mark":null,"stack":["/s",""]})");
}

// Loads stores in many accepted spellings and compares the file that the run saves. `recall
// --peek` only reads the mark, so a difference between text and saved form comes from loading and
// writing alone.
TEST_F(StoreFileE2eTest, ValidStoresAreWrittenBackInTheUsualForm) {
  struct Case {
    std::string text;
    std::string saved;
  };
  // The saved form has the three members in a fixed order, no spaces, and null for a mark that was
  // left out. Unknown members are dropped. A location name given twice keeps its last path, unlike
  // a repeated top-level member, which is an error. An array of three elements is read by position
  // as locations, mark and stack. An empty mark, an empty name and repeated stack entries are all
  // kept.
  const std::vector<Case> cases = {
      {R"({"locations":{},"stack":[]})", k_new_store},
      {k_new_store, k_new_store},
      {R"({"locations":{},"mark":"","stack":[]})", R"({"locations":{},"mark":"","stack":[]})"},
      {R"({"stack":["/b"],"mark":"/m","locations":{"x":"/a"}})",
       R"({"locations":{"x":"/a"},"mark":"/m","stack":["/b"]})"},
      {R"({"locations":{},"extra":{"a":[1,{"b":null}]},"stack":[]})", k_new_store},
      {R"({"locations":{"a":"/x","a":"/y"},"stack":[]})",
       R"({"locations":{"a":"/y"},"mark":null,"stack":[]})"},
      {R"([{"a":"/x"},null,["/s"]])", R"({"locations":{"a":"/x"},"mark":null,"stack":["/s"]})"},
      {R"([{},"/m",[]])", R"({"locations":{},"mark":"/m","stack":[]})"},
      {R"({"locations":{"":"/e"},"mark":null,"stack":["/d","/d"]})",
       R"({"locations":{"":"/e"},"mark":null,"stack":["/d","/d"]})"},
      {R"({"locations":{"p":"\"\\\t\u0001\b\f\n\r\u001B\u007f"},"mark":"\u00e9\/x","stack":[]})",
       "{\"locations\":{\"p\":\"\\\"\\\\\\t\\u0001\\b\\f\\n\\r\\u001b\x7f\"},\"mark\":\"é/x\","
       "\"stack\":[]}"},
      {R"({"locations":{},"mark":"\ud83d\ude00 \u20ac","stack":[]})",
       R"({"locations":{},"mark":"😀 €","stack":[]})"},
      // The pretty form that `list --json` prints reads too.
      {"{\n  \"locations\": {\n    \"docs\": \"/home/user/docs\"\n  },\n  \"mark\": \"/tmp\",\n"
       "  \"stack\": [\n    \"/srv/a\",\n    \"/srv/b\"\n  ]\n}",
       R"({"locations":{"docs":"/home/user/docs"},"mark":"/tmp","stack":["/srv/a","/srv/b"]})"},
      {" \t\r\n" + k_new_store + "\n\n", k_new_store},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Without a mark the peek fails, and says so on standard error; the store is saved anyway.
    const bool marked = !c.saved.contains("\"mark\":null");
    const RunResult r = expect_run(
        {"-l", "recall", "--peek"}, {.store = c.text},
        {.err = marked ? "" : "No path has been marked!\nCall 'mark' within a directory first.\n",
         .status = marked ? 0 : 1,
         .store = c.saved});
    // Compares only the first line, since the peeked mark follows it. Without any newline, find
    // returns npos, adding 1 wraps to 0, and the empty substring fails the comparison instead of
    // going out of range.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), loaded_line());
  }
  EXPECT_EQ(leftovers(home()), std::vector<std::string>{});
}

// Text that is not UTF-8 is refused as a read error, before any JSON error is looked for: the
// report has no line or column. Even with -l there is no load line on standard output, and the
// file stays as it was.
TEST_F(StoreFileE2eTest, StoreThatIsNotUtf8CannotBeRead) {
  const std::string invalid =
      R"(ERROR: Can't read from Ravo store!: Error { kind: InvalidData, message: "stream did not contain valid UTF-8" })"
      "\n";
  // A stray byte, a cut sequence, an overlong form, a surrogate, and a code point past U+10FFFF.
  for (const std::string bad : {"\xFF", "\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    SCOPED_TRACE(testing::PrintToString(bad));
    // The bad bytes sit inside a path in otherwise valid JSON, so the encoding is the only thing
    // wrong. The lone `\xC3` announces a two-byte character, but the closing quote follows it.
    const std::string text = R"({"locations":{"a":"/)" + bad + R"("},"mark":null,"stack":[]})";
    expect_run({"-l", "list"}, {.store = text},
               {.out = "", .err = invalid, .status = 101, .store = text});
  }
}

// Puts the characters U+0001 to U+00FF into one path, and builds side by side how the input
// escapes them, how `path` prints them and how the save writes them.
TEST_F(StoreFileE2eTest, EveryCharacterUpToU00FFRoundTrips) {
  std::string escaped;  // every character as a \u escape
  std::string raw;      // the same characters in UTF-8
  std::string written;  // as the writer escapes them
  for (unsigned code = 1; code <= 0xFF; ++code) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\u%04x", code);
    escaped += hex;
    std::string utf8;
    if (code < 0x80) {
      utf8 = std::string(1, static_cast<char>(code));
    } else {
      // From 0x80 on, UTF-8 takes two bytes: the top bits go into the first and the low six into
      // the second. For 0xE9 that is 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
      utf8 = {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
    }
    raw += utf8;
    switch (code) {
      case '"':
        written += "\\\"";
        break;
      case '\\':
        written += "\\\\";
        break;
      case '\b':
        written += "\\b";
        break;
      case '\t':
        written += "\\t";
        break;
      case '\n':
        written += "\\n";
        break;
      case '\f':
        written += "\\f";
        break;
      case '\r':
        written += "\\r";
        break;
      default:
        if (code < 0x20) {
          std::snprintf(hex, sizeof hex, "\\u%04x", code);
          written += hex;
        } else {
          written += utf8;
        }
    }
  }
  const std::string saved = R"({"locations":{"p":")" + written + R"("},"mark":null,"stack":[]})";
  expect_run({"path", "p"}, {.store = R"({"locations":{"p":")" + escaped + R"("},"stack":[]})"},
             {.out = raw + "\n", .err = "", .status = 0, .store = saved});
  // The written form reads back to the same text.
  expect_run({"path", "p"}, {}, {.out = raw + "\n", .store = saved});
}

TEST_F(StoreFileE2eTest, NamesWithNewlinesAndQuotesAreKept) {
  const std::string name = "a\nb\"c'd\\e\tf";
  const RunResult set = run("set", name, "/tmp");
  EXPECT_EQ(set.out, "Set location '" + name + "' to '/tmp'.\n");
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(read_ravo_json(), R"({"locations":{"a\nb\"c'd\\e\tf":"/tmp"},"mark":null,"stack":[]})");
  const RunResult path = run("-ll", "path", name);
  // The trace escapes the name, so it stays on one line, while the single quote needs no escape
  // there. The message below prints the name raw, with its real newline and tab.
  EXPECT_NE(path.out.find("name = \"a\\nb\\\"c'd\\\\e\\tf\"\n"), std::string::npos) << path.out;
  EXPECT_NE(path.out.find("The path for '" + name + "' is '/tmp'.\n"), std::string::npos)
      << path.out;
  EXPECT_EQ(path.status, 0);
}

// About 110 MB of store: a million locations with long paths.
const std::string& huge_store() {
  // Built on the first call and kept for the rest of the process, so later callers share one copy.
  static const std::string text = [] {
    std::string t = R"({"locations":{)";
    // An entry with its comma is 110 bytes, which makes 110,000,042 in total with the head and the
    // tail. Reserving more than that avoids copying the text while it grows.
    t.reserve(111'000'000);
    const std::string tail(72, 'x');
    char entry[160];
    for (int i = 0; i < 1'000'000; ++i) {
      const int n = std::snprintf(entry, sizeof entry, "%s\"n%07d\":\"/data/projects/p%07d/%s\"",
                                  i == 0 ? "" : ",", i, i, tail.c_str());
      t.append(entry, static_cast<std::size_t>(n));
    }
    t += R"(},"mark":"/m","stack":["/s"]})";
    return t;
  }();
  return text;
}

// Looks up one location in the huge store, which also saves it, and then checks the result without
// relying on the order of the locations.
TEST_F(StoreFileE2eTest, HugeStoreIsReadAndSavedWhole) {
  const std::string& text = huge_store();
  ASSERT_GT(text.size(), std::size_t{100} << 20);
  const std::string path = "/data/projects/p0777777/" + std::string(72, 'x');
  expect_run({"path", "n0777777"}, {.store = text}, {.out = path + "\n", .err = "", .status = 0});
  // The members may come in another order, but nothing is lost.
  const std::optional<std::string> saved = read_ravo_json();
  ASSERT_TRUE(saved.has_value());
  // The names and paths have fixed widths, so the size is the same in any order, and a single lost
  // or doubled entry would change it by 110 bytes.
  EXPECT_EQ(saved->size(), text.size());
  EXPECT_TRUE(saved->starts_with(R"({"locations":{")"));
  EXPECT_TRUE(saved->ends_with(R"(},"mark":"/m","stack":["/s"]})"));
  for (const std::string_view name : {"n0000000", "n0777777", "n0999999"}) {
    // Searches for the name together with the start of its own path, so a path that ended up under
    // another name would be noticed.
    EXPECT_NE(saved->find("\"" + std::string(name) + "\":\"/data/projects/p" +
                          std::string(name.substr(1)) + "/"),
              std::string::npos)
        << name;
  }
  EXPECT_EQ(leftovers(home()), std::vector<std::string>{});
}

// The reader must get through the whole string before it can report the end, and the column must
// be exact there: 39 bytes of opening plus 104,857,601 letters give column 104,857,640.
TEST_F(StoreFileE2eTest, HugePathCutShortIsReportedAtItsEnd) {
  // One string of more than 100 MB that never ends.
  const std::string text =
      R"({"locations":{},"mark":"/m","stack":["/)" + std::string((std::size_t{100} << 20) + 1, 'x');
  expect_run({"list"}, {.store = text},
             {.out = "",
              .err = load_failure(
                  json_error("EOF while parsing a string", 1, static_cast<int>(text.size()))),
              .status = 101});
  // Comparing sizes keeps a failure message to two numbers instead of 100 MB of text.
  EXPECT_EQ(read_ravo_json()->size(), text.size());
}

// Nests arrays and objects a million deep. A reader that recursed once per level would exhaust its
// stack and die from a signal, so each case must end with a normal exit, whether the store is
// accepted or refused.
TEST_F(StoreFileE2eTest, DeeplyNestedStoresEndDefinedly) {
  constexpr std::size_t k_depth = 1'000'000;
  const std::string opens(k_depth, '[');
  const std::string closes(k_depth, ']');
  std::string objects;
  for (std::size_t i = 0; i < k_depth; ++i) {
    objects += R"({"a":)";
  }
  // The member `x` is unknown to the store, so its value has to be skipped, and the skipping
  // itself must cope with the depth. This opening is 31 bytes long, so the arrays that are cut
  // short fail at column 1,000,031.
  const std::string record = R"({"locations":{},"stack":[],"x":)";
  struct Case {
    std::string name;
    std::string text;
    std::string err;  // empty when the store reads
  };
  const std::vector<Case> cases = {
      {"skipped arrays", record + opens + closes + "}", ""},
      {"skipped objects", record + objects + "null" + std::string(k_depth, '}') + "}", ""},
      {"skipped arrays cut short", record + opens,
       load_failure(
           json_error("EOF while parsing a list", 1, static_cast<int>(record.size() + k_depth)))},
      {"skipped objects cut short", record + objects,
       load_failure(json_error("EOF while parsing a value", 1,
                               static_cast<int>(record.size() + objects.size())))},
      {"nested where a map belongs", R"({"locations":)" + opens + closes + "}",
       load_failure(json_error("invalid type: sequence, expected a map", 1, 13))},
      {"nested where a path belongs", R"({"locations":{},"stack":)" + opens + closes + "}",
       load_failure(json_error("invalid type: sequence, expected path string", 1, 25))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = expect_run({"list", "--json"}, {.store = c.text},
                                   {.err = c.err,
                                    .status = c.err.empty() ? 0 : 101,
                                    .store = c.err.empty() ? FileState(k_new_store) : FileState()});
    EXPECT_FALSE(r.signalled) << "signal " << r.signal;
    if (!c.err.empty()) {
      EXPECT_EQ(read_ravo_json()->size(), c.text.size());
    }
  }
}

}  // namespace
}  // namespace ravo::e2e
