// Listing end to end: the text sections and the indented JSON of list.
#include "run_ravo.hpp"
#include "store_json.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravo::e2e {
namespace {

/// The compact text of a store with nothing in it.
constexpr std::string_view k_empty_store = R"({"locations":{},"mark":null,"stack":[]})";

/// The text listing of a store with nothing in it.
constexpr std::string_view k_empty_listing =
    "Locations\n=========\n\nNo locations set! Use 'ravo set' to set a location.\n\n"
    "Mark\n====\n\nNo marked path! Use 'ravo mark' to mark the current path.\n\n"
    "Stack\n=====\n\nNo paths on the stack! Use 'ravo push' to add the current path.\n\n";

/// The indented JSON of a store with nothing in it, as list prints it.
constexpr std::string_view k_empty_json =
    "{\n  \"locations\": {},\n  \"mark\": null,\n  \"stack\": []\n}\n";

/// A store with stack entries /s0 to /s`count - 1` and nothing else.
std::string store_with_stack(std::size_t count) {
  test::StoreJson store;
  for (std::size_t i = 0; i < count; ++i) {
    store.stack.push_back("/s" + std::to_string(i));
  }
  return test::store_json(store);
}

/// `text` cut into lines, without their line feeds; a final line feed adds no empty line.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

class ListTest : public RavoTest {
 public:
  /// What the store file holds after a run: `text` exactly, or, when `members` are given, a
  /// text of the same length that holds each of them (the order of locations is unspecified).
  struct Stored {
    std::string text;
    std::vector<std::string> members;
  };

  /// Runs `args` on a store file holding `store` and checks what every list run shares: nothing
  /// on standard error, status 0, no command file, and the store rewritten as `after` says
  /// (`store` itself when absent).
  RunResult run_on(const std::string& store, const std::vector<std::string>& args,
                   const std::optional<Stored>& after = std::nullopt) {
    const Stored expected = after.value_or(Stored{store, {}});
    // With members named the order of the saved members is free, so only they are checked.
    const RunResult r =
        expect_run(args, {.store = store, .command_file = std::string(k_stale_cmd)},
                   {.err = "",
                    .status = 0,
                    .store = expected.members.empty() ? FileState(expected.text) : FileState(),
                    .command_file = FileState::absent()});
    if (!expected.members.empty()) {
      const std::string stored = read_ravo_json().value_or("(none)");
      EXPECT_EQ(stored.size(), expected.text.size()) << stored;
      for (const std::string& member : expected.members) {
        EXPECT_NE(stored.find(member), std::string::npos) << member << " in " << stored;
      }
    }
    return r;
  }
};

TEST_F(ListTest, EmptyStoreShowsTheThreeEmptySections) {
  // The mark may also be left out of the file; it is absent either way.
  for (const std::string& store :
       {std::string(k_empty_store), std::string(R"({"locations":{},"stack":[]})")}) {
    SCOPED_TRACE(store);
    EXPECT_EQ(run_on(store, {"list"}, Stored{std::string(k_empty_store), {}}).out, k_empty_listing);
  }
}

TEST_F(ListTest, TextSortsNamesByteWiseAndNumbersTheStackFromTheBottom) {
  const std::string store =
      R"({"locations":{"proj2":"/home/u/proj2","alpha":"/home/u/alpha","proj_x":"/x",)"
      "\"\xC3\xA9t\xC3\xA9\":\"/summer\","
      R"("proj":"/home/u/proj","a b":"/spaced","Zeta":"/home/u/zeta",)"
      R"("proj-x":"/dash"},"mark":"/tmp","stack":["/home/u","/home/u/proj"]})";
  const std::vector<std::string> members = {
      R"("proj2":"/home/u/proj2")",        R"("alpha":"/home/u/alpha")", R"("proj_x":"/x")",
      "\"\xC3\xA9t\xC3\xA9\":\"/summer\"", R"("proj":"/home/u/proj")",   R"("a b":"/spaced")",
      R"("Zeta":"/home/u/zeta")",          R"("proj-x":"/dash")"};
  // Upper case before lower case, a space before letters, a name before its extensions, and
  // bytes above 0x7f after every ASCII byte.
  EXPECT_EQ(run_on(store, {"list"}, Stored{store, members}).out,
            "Locations\n=========\n\n"
            "Zeta: /home/u/zeta\n"
            "a b: /spaced\n"
            "alpha: /home/u/alpha\n"
            "proj: /home/u/proj\n"
            "proj-x: /dash\n"
            "proj2: /home/u/proj2\n"
            "proj_x: /x\n"
            "\xC3\xA9t\xC3\xA9: /summer\n"
            "\n"
            "Mark\n====\n\n/tmp\n\n"
            "Stack\n=====\n\n  0: /home/u\n  1: /home/u/proj\n\n");
}

TEST_F(ListTest, TextShowsValuesPlainAndAnEmptyMarkAsAnEmptyLine) {
  const std::string store = R"({"locations":{"q\"b":"C:\\d\tx"},"mark":"","stack":[]})";
  EXPECT_EQ(run_on(store, {"list"}).out,
            "Locations\n=========\n\nq\"b: C:\\d\tx\n\n"
            "Mark\n====\n\n\n\n"
            "Stack\n=====\n\nNo paths on the stack! Use 'ravo push' to add the current path.\n\n");
}

TEST_F(ListTest, StackPositionsAreRightAlignedInThreeColumns) {
  const std::string eleven = run_on(store_with_stack(11), {"list"}).out;
  EXPECT_TRUE(
      eleven.ends_with("Stack\n=====\n\n"
                       "  0: /s0\n  1: /s1\n  2: /s2\n  3: /s3\n  4: /s4\n  5: /s5\n"
                       "  6: /s6\n  7: /s7\n  8: /s8\n  9: /s9\n 10: /s10\n\n"))
      << eleven;

  // Four digits take four columns.
  const std::string many = run_on(store_with_stack(1001), {"list"}).out;
  for (const char* piece : {"\n\n  0: /s0\n  1: /s1\n", "\n 99: /s99\n100: /s100\n",
                            "\n999: /s999\n1000: /s1000\n\n"}) {
    EXPECT_NE(many.find(piece), std::string::npos) << piece;
  }
  EXPECT_TRUE(many.ends_with("1000: /s1000\n\n"));
}

TEST_F(ListTest, JsonIsTheIndentedStoreWithOneNewline) {
  struct Case {
    std::string label;
    std::string store;
    std::string out;
    std::string rewritten;  // the store file afterwards, when not `store` again
  };
  const std::vector<Case> cases = {
      {"empty store", std::string(k_empty_store), std::string(k_empty_json)},
      {"location, mark and stack",
       R"({"locations":{"docs":"/home/user/docs"},"mark":"/tmp","stack":["/srv/a","/srv/b"]})",
       "{\n  \"locations\": {\n    \"docs\": \"/home/user/docs\"\n  },\n  \"mark\": \"/tmp\",\n"
       "  \"stack\": [\n    \"/srv/a\",\n    \"/srv/b\"\n  ]\n}\n"},
      {"empty mark", R"({"locations":{},"mark":"","stack":[]})",
       "{\n  \"locations\": {},\n  \"mark\": \"\",\n  \"stack\": []\n}\n"},
      {"escaped as in the store file",
       R"({"locations":{"q\"b":"C:\\d\t\u001b\/\u00e9"},"mark":"a\nb","stack":["\b\f\r\u007f"]})",
       "{\n  \"locations\": {\n    \"q\\\"b\": \"C:\\\\d\\t\\u001b/\xC3\xA9\"\n  },\n"
       "  \"mark\": \"a\\nb\",\n  \"stack\": [\n    \"\\b\\f\\r\x7F\"\n  ]\n}\n",
       "{\"locations\":{\"q\\\"b\":\"C:\\\\d\\t\\u001b/\xC3\xA9\"},\"mark\":\"a\\nb\","
       "\"stack\":[\"\\b\\f\\r\x7F\"]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Stored after{c.rewritten.empty() ? c.store : c.rewritten, {}};
    EXPECT_EQ(run_on(c.store, {"list", "--json"}, after).out, c.out);
  }
}

TEST_F(ListTest, JsonKeepsEveryLocationOnItsOwnLine) {
  const std::string store =
      R"({"locations":{"b":"/b","a":"/a","c":"/c"},"mark":null,"stack":["/s"]})";
  const std::vector<std::string> lines =
      lines_of(run_on(store, {"list", "--json"},
                      Stored{store, {R"("a":"/a")", R"("b":"/b")", R"("c":"/c")"}})
                   .out);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "{");
  EXPECT_EQ(lines[1], "  \"locations\": {");
  // The members come in an unspecified order; all but the last end with a comma.
  std::vector<std::string> members;
  for (std::size_t i = 2; i < 5; ++i) {
    std::string line = lines[i];
    EXPECT_EQ(line.ends_with(','), i < 4) << line;
    if (line.ends_with(',')) {
      line.pop_back();
    }
    members.push_back(line);
  }
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<std::string>{"    \"a\": \"/a\"", "    \"b\": \"/b\"",
                                               "    \"c\": \"/c\""}));
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.end()),
            (std::vector<std::string>{"  },", "  \"mark\": null,", "  \"stack\": [", "    \"/s\"",
                                      "  ]", "}"}));
}

}  // namespace
}  // namespace ravo::e2e
