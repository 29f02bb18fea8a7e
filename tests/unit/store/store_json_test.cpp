// Tests for the store's JSON reader and writers: accepted forms, every error with its position,
// number display, exact written texts and round trips.
#include "store/store_json.hpp"

#include "util/text.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace ravo {
namespace {

// The description of the reader's error for `text`, or "ok" when it reads.
std::string parse_outcome(std::string_view text) {
  // A failed read is reduced to its described text, so one string comparison covers message, line
  // and column together.
  const auto result = parse_store(text);
  return result ? std::string("ok") : describe(result.error());
}

// The expected description at line 1.
std::string at(std::string_view message, std::uint64_t column) {
  // Going through describe(), as the real error does, applies the same quoting to both sides.
  // Callers write quotes and backslashes as they stand in the message; DocumentedExamples spells
  // out the described form itself.
  return describe(JsonError{std::string(message), 1, column});
}

// The store parsed from `text`; fails the test when it does not read.
RavoStore parsed(std::string_view text) {
  // EXPECT_TRUE evaluates the streamed operands on failure alone, so error() is not touched when a
  // value is present. EXPECT does not leave the function, hence the empty store that lets the
  // caller carry on after a failed read.
  auto result = parse_store(text);
  EXPECT_TRUE(result.has_value()) << describe(result.error());
  return result ? *result : RavoStore{};
}

// A store with the given fields.
RavoStore store_of(LocationTable locations, std::optional<std::string> mark = std::nullopt,
                   std::vector<std::string> stack = {}) {
  // Leaving out `mark` gives a store with no mark, which the tests keep apart from a mark that is
  // the empty string.
  RavoStore store;
  store.locations = std::move(locations);
  store.mark = std::move(mark);
  store.stack = std::move(stack);
  return store;
}

// An absent mark and an empty mark compare unequal, and the stack is compared in order with its
// duplicates.
bool same_store(const RavoStore& a, const RavoStore& b) {
  return a.locations == b.locations && a.mark == b.mark && a.stack == b.stack;
}

// `text` can be a view because the tables fill it from string literals. `expected` owns its text
// because at() and describe() build it at run time.
struct ErrorCase {
  std::string_view text;
  std::string expected;
};

// EXPECT_EQ lets the loop go on, so one run reports all the failing rows of a table. The trace
// shows the input in quoted form, which keeps control bytes readable in the log.
void expect_errors(const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(quoted(c.text));
    EXPECT_EQ(parse_outcome(c.text), c.expected);
  }
}

// These expectations are written out in full instead of being built with at(), so they also pin
// the form describe() gives. The object without `stack` is 28 bytes long and is reported at its
// closing brace, column 28. A repeated name is reported at its closing quote: the second `"stack"`
// ends at column 19.
TEST(ParseStoreTest, DocumentedExamples) {
  expect_errors({
      {"", "Error(\"EOF while parsing a value\", line: 1, column: 0)"},
      {"{locations: {}}", "Error(\"key must be a string\", line: 1, column: 2)"},
      {R"({"locations":{},"mark":null})", "Error(\"missing field `stack`\", line: 1, column: 28)"},
      {R"({"stack":[],"stack":[]})", "Error(\"duplicate field `stack`\", line: 1, column: 19)"},
      {R"({"locations":[]})",
       "Error(\"invalid type: sequence, expected a map\", line: 1, column: 13)"},
      {R"({"locations":{"a":5},"stack":[]})",
       "Error(\"invalid type: integer `5`, expected path string\", line: 1, column: 19)"},
      {"[{},null]",
       "Error(\"invalid length 2, expected struct RavoStore with 3 elements\", line: 1, column: "
       "9)"},
      {R"({"locations":{},"stack":[]} x)", "Error(\"trailing characters\", line: 1, column: 29)"},
  });
}

TEST(ParseStoreTest, EndOfTextErrors) {
  // Reported where a value or the next member has to start, and also inside a literal or number
  // that is cut short, as in `tru` or `1e+`.
  const std::string value = "EOF while parsing a value";
  const std::string object = "EOF while parsing an object";
  const std::string list = "EOF while parsing a list";
  const std::string string = "EOF while parsing a string";
  expect_errors({
      {"   \n  ", describe(JsonError{value, 2, 2})},
      {R"({"locations":)", at(value, 13)},
      {R"({"locations":{},)", at(value, 16)},
      {R"({"mark":)", at(value, 8)},
      {R"({"mark":tru)", at(value, 11)},
      {R"({"mark":1.)", at(value, 10)},
      {R"({"mark":-)", at(value, 9)},
      {R"({"mark":1e)", at(value, 10)},
      {R"({"mark":1e+)", at(value, 11)},
      {"[{},", at(value, 4)},
      {R"({"stack":["/a",)", at(value, 15)},
      {R"({"x":)", at(value, 5)},
      {R"({"x":tru)", at(value, 8)},
      {R"({"x":[1,)", at(value, 8)},
      {"{", at(object, 1)},
      {"{\n", describe(JsonError{object, 2, 0})},
      {R"({"locations")", at(object, 12)},
      {R"({"locations":{})", at(object, 15)},
      {R"({"locations":{"a")", at(object, 17)},
      {R"({"locations":{"a":"/x")", at(object, 22)},
      {R"({"x":{)", at(object, 6)},
      {R"({"x":{"a":1,)", at(object, 12)},
      {R"({"x":{"a")", at(object, 9)},
      {"[", at(list, 1)},
      {R"({"stack":[)", at(list, 10)},
      {R"({"stack":["/a")", at(list, 14)},
      {"[{},null,[]", at(list, 11)},
      {R"({"x":[)", at(list, 6)},
      {R"({"x":[[1])", at(list, 9)},
      {R"({")", at(string, 2)},
      {R"({"locations":{"a":"/x)", at(string, 21)},
      {R"({"mark":"\)", at(string, 10)},
      {R"({"mark":"\u12)", at(string, 13)},
      {R"({"mark":"\uD800)", at(string, 15)},
      {R"({"mark":"\uD800\)", at(string, 16)},
      {R"({"x":"ab)", at(string, 8)},
      {R"({"x":"\u00)", at(string, 10)},
  });
}

// The column is that of the offending byte, counted from 1. In `{"locations" {}}` the name ends at
// 12, the space is 13, and the brace found in place of the colon is 14.
TEST(ParseStoreTest, StructureErrors) {
  const std::string key = "key must be a string";
  const std::string colon = "expected `:`";
  const std::string object_comma = "expected `,` or `}`";
  const std::string list_comma = "expected `,` or `]`";
  // Reported at the closing bracket after the comma, for the parts the reader keeps. Skipped
  // values answer differently: `{"x":{"a":1,}}` gives the key message at 13, and `{"x":[1,]}` in
  // ValueSyntaxErrors gives "expected value" at 9.
  const std::string comma = "trailing comma";
  // After the third element of the array form, the byte behind a comma decides. A `]` gives
  // "trailing comma" at 13, another value gives this message at 13, and the end of the text gives
  // it at 12, the comma itself.
  const std::string trailing = "trailing characters";
  expect_errors({
      {"{,", at(key, 2)},
      {R"({"locations":{},])", at(key, 17)},
      {R"({"locations":{1:"a"}})", at(key, 15)},
      {R"({"x":{"a":1,}})", at(key, 13)},
      {R"({"x":{1}})", at(key, 7)},
      {R"({"locations" {}})", at(colon, 14)},
      {R"({"locations":{"a" "b"}})", at(colon, 19)},
      {R"({"x":{"a" 1}})", at(colon, 11)},
      {R"({"locations":{} "stack":[]})", at(object_comma, 17)},
      {R"({"mark":nullx)", at(object_comma, 13)},
      {R"({"locations":{"a":"/x" "b":"/y"}})", at(object_comma, 24)},
      {R"({"x":{"a":1 "b":2}})", at(object_comma, 13)},
      {R"({"stack":["/a" "/b"]})", at(list_comma, 16)},
      {"[{} null]", at(list_comma, 5)},
      {R"({"x":[1 2]})", at(list_comma, 9)},
      {R"({"x":[1}})", at(list_comma, 8)},
      {R"({"locations":{},"stack":[],})", at(comma, 28)},
      {R"({"locations":{"a":"/x",},"stack":[]})", at(comma, 24)},
      {R"({"locations":{},"stack":["/a",]})", at(comma, 31)},
      {"[{},null,[],]", at(comma, 13)},
      {"[{},]", at(comma, 5)},
      {"[{},null,[],[]]", at(trailing, 13)},
      {"[{},null,[] x]", at(trailing, 13)},
      {"[{},null,[],", at(trailing, 12)},
      {R"({"locations":{},"stack":[]}})", at(trailing, 28)},
      {"[{},null,[]]\n\n x", describe(JsonError{trailing, 3, 2})},
  });
}

// A byte order mark is not skipped: its first byte is rejected at column 1 like another byte that
// cannot begin a value.
TEST(ParseStoreTest, ValueSyntaxErrors) {
  const std::string value = "expected value";
  // The first letter settles which literal is expected, and the error falls on the first byte that
  // differs: `nulx` fails at 4. When the text ends before a differing byte, as in `nul`, the
  // end-of-text message is given instead.
  const std::string ident = "expected ident";
  // A number in a skipped member gives this message even when the text simply ends: `{"x":1.` is
  // an invalid number at 7, while `{"mark":1.` in EndOfTextErrors is an end of text at 10. A digit
  // after a leading zero is rejected at that digit.
  const std::string number = "invalid number";
  // Overflow is reported at the last byte of the number: 8 bytes of `{"mark":` plus the 5 of
  // `1e400` give 13. Underflow is no error; InvalidTypeShowsNumbers reads `1e-400` as zero.
  const std::string range = "number out of range";
  expect_errors({
      {"x", at(value, 1)},
      {"\xEF\xBB\xBF{}", at(value, 1)},
      {R"({"x":})", at(value, 6)},
      {R"({"locations":})", at(value, 14)},
      {R"({"mark":})", at(value, 9)},
      {R"({"x":[1,]})", at(value, 9)},
      {R"({"stack":["/a",})", at(value, 16)},
      {R"({"stack":[x]})", at(value, 11)},
      {R"({"mark":tru,)", at(ident, 12)},
      {R"({"extra":tru})", at(ident, 13)},
      {R"({"mark":nulx)", at(ident, 12)},
      {R"({"locations":fals})", at(ident, 18)},
      {"nulx", at(ident, 4)},
      {"nul", at("EOF while parsing a value", 3)},
      {R"({"mark":-x})", at(number, 10)},
      {R"({"mark":01})", at(number, 10)},
      {R"({"mark":-01})", at(number, 11)},
      {R"({"mark":1.x})", at(number, 11)},
      {R"({"mark":1ex})", at(number, 11)},
      {R"({"mark":1e+})", at(number, 12)},
      {R"({"x":1.})", at(number, 8)},
      {R"({"x":1.)", at(number, 7)},
      {R"({"x":-})", at(number, 7)},
      {R"({"x":-)", at(number, 6)},
      {R"({"x":1e})", at(number, 8)},
      {R"({"x":1e)", at(number, 7)},
      {R"({"x":00})", at(number, 7)},
      {R"({"mark":1e400})", at(range, 13)},
      {R"({"mark":-1e400})", at(range, 14)},
      {R"({"mark":1.7976931348623159e308})", at(range, 30)},
      // The exponent outgrows 32 bits at its tenth digit, where the reading stops.
      {R"({"mark":1e99999999999})", at(range, 20)},
  });
}

TEST(ParseStoreTest, StringErrors) {
  const std::string escape = "invalid escape";
  const std::string control = "control character (\\u0000-\\u001F) found while parsing a string";
  const std::string lone = "lone leading surrogate in hex escape";
  const std::string end_of_hex = "unexpected end of hex escape";
  expect_errors({
      {R"({"mark":"\x"})", at(escape, 11)},
      {R"({"mark":"\u12G4"})", at(escape, 15)},
      // Four characters are taken even when the closing quote is among them.
      {R"({"mark":"\u12"})", at(escape, 15)},
      {R"({"mark":"\uG234"})", at(escape, 15)},
      {R"({"locations":{"\a":"/x"}})", at(escape, 17)},
      {R"({"x":"\q"})", at(escape, 8)},
      {R"({"x":"\uZZZZ"})", at(escape, 12)},
      {"{\"mark\":\"a\x01"
       "b\"}",
       at(control, 11)},
      {"{\"mark\":\"\t\"}", at(control, 10)},
      {"{\"x\":\"a\tb\"}", at(control, 8)},
      // The line feed itself counts: the position is at the start of the next line.
      {"{\"locations\":{\"a\nb\":\"/x\"}}", describe(JsonError{control, 2, 0})},
      {R"({"mark":"\uDC00"})", at(lone, 15)},
      {R"({"mark":"\uDFFF"})", at(lone, 15)},
      {R"({"mark":"\uD800\u0041"})", at(lone, 21)},
      {R"({"mark":"\uD800\uD800"})", at(lone, 21)},
      {R"({"mark":"\uD800x"})", at(end_of_hex, 16)},
      {R"({"mark":"\uD800\n"})", at(end_of_hex, 17)},
      {R"({"mark":"\uDBFF"})", at(end_of_hex, 16)},
  });
}

// A scalar of the wrong type is reported at its last byte, a map or sequence just before its
// opening bracket. So `{"mark":false}` gives 13, but `{"mark":[]}` gives 8, the colon. The type
// error also comes before an error in what follows, as `truex` shows.
TEST(ParseStoreTest, ContentErrors) {
  const auto type = [](std::string_view found, std::string_view expected) {
    return fill("invalid type: {}, expected {}", {found, expected});
  };
  expect_errors({
      {"5", at(type("integer `5`", "struct RavoStore"), 1)},
      {R"( "abc")", at(type("string \"abc\"", "struct RavoStore"), 6)},
      {"null", at(type("null", "struct RavoStore"), 4)},
      {"true", at(type("boolean `true`", "struct RavoStore"), 4)},
      {"-1.5", at(type("floating point `-1.5`", "struct RavoStore"), 4)},
      {R"({"locations":"x"})", at(type("string \"x\"", "a map"), 16)},
      {R"({"locations":null})", at(type("null", "a map"), 17)},
      {R"({"locations":{},"stack":{}})", at(type("map", "a sequence"), 24)},
      {R"({"locations":{},"stack":"/a"})", at(type("string \"/a\"", "a sequence"), 28)},
      {R"({"mark":truex})", at(type("boolean `true`", "path string"), 12)},
      {R"({"mark":false})", at(type("boolean `false`", "path string"), 13)},
      {R"({"mark":[]})", at(type("sequence", "path string"), 8)},
      {R"({"mark":{}})", at(type("map", "path string"), 8)},
      {R"({"locations":{},"stack":[5]})", at(type("integer `5`", "path string"), 26)},
      {R"({"locations":{"a":null}})", at(type("null", "path string"), 22)},
      {"[{},5,[]]", at(type("integer `5`", "path string"), 5)},
      {"[{},null,[null]]", at(type("null", "path string"), 14)},
      {"[[],null,[]]", at(type("sequence", "a map"), 1)},
      // The string is shown decoded, then escaped again in quoted form, and once more by the
      // description.
      {R"("a\"b\\c\td\u0000e\u0007\u00e9")",
       at(type(R"(string "a\"b\\c\td\0e\u{7}é")", "struct RavoStore"), 31)},
      {"[]", at("invalid length 0, expected struct RavoStore with 3 elements", 2)},
      {"[{}]", at("invalid length 1, expected struct RavoStore with 3 elements", 4)},
      {"[ {} , null ]", at("invalid length 2, expected struct RavoStore with 3 elements", 13)},
      {"{}", at("missing field `locations`", 2)},
      {R"({"stack":[]})", at("missing field `locations`", 12)},
      {R"({"Locations":{},"stack":[]})", at("missing field `locations`", 27)},
      {R"({"locations":{}})", at("missing field `stack`", 16)},
      {R"({"locations":{},"mark":null })", at("missing field `stack`", 29)},
      {R"({"mark":null,"mark":"/m"})", at("duplicate field `mark`", 19)},
      {R"({"locations":{},"locations" :{}})", at("duplicate field `locations`", 28)},
      {R"({"stack":[],"st\u0061ck":[]})", at("duplicate field `stack`", 24)},
      // Nothing but whitespace stood between the name and the closing brace, which is consumed.
      {R"({"stack":[],"stack"})", at("duplicate field `stack`", 20)},
  });
}

// Columns count bytes, not characters: the two-byte é in the second text moves the `1` to column
// 19. The pair `\r\n` counts as one line end.
TEST(ParseStoreTest, PositionsCountLinesAndBytes) {
  expect_errors({
      {"{\n  \"locations\": {\n    \"a\": 5\n  }\n}",
       describe(JsonError{"invalid type: integer `5`, expected path string", 3, 10})},
      {"{\r\n\"locations\":{\"\xC3\xA9\":1}}",
       describe(JsonError{"invalid type: integer `1`, expected path string", 2, 19})},
  });
}

// `mark` takes no number, so the error message reveals how the reader classed and rounded the
// literal. Values from -9223372036854775808 to 18446744073709551615 count as integers, and one
// step beyond either end turns into floating point. `-0` is floating point too, since an integer
// would lose its sign.
TEST(ParseStoreTest, InvalidTypeShowsNumbers) {
  // `literal` and `shown` are strings rather than views because the loop joins them to other text
  // with `+`.
  struct Case {
    std::string literal;
    std::string shown;
  };
  // Floating point is shown with the shortest digits that read back to the same value, and whole
  // numbers get `.0`. Plain notation covers the rows from 0.00001 up to 9999999999999998.0;
  // 0.000001 and 1e16 switch to an exponent.
  const std::vector<Case> cases = {
      {"0", "integer `0`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"-1", "integer `-1`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"18446744073709551616", "floating point `1.8446744073709552e+19`"},
      {"-9223372036854775809", "floating point `-9.223372036854776e+18`"},
      {"-0", "floating point `-0.0`"},
      {"0.0", "floating point `0.0`"},
      {"-0.0", "floating point `-0.0`"},
      {"1.5", "floating point `1.5`"},
      {"100.0", "floating point `100.0`"},
      {"1e2", "floating point `100.0`"},
      {"1E+2", "floating point `100.0`"},
      {"0.00001", "floating point `0.00001`"},
      {"0.000001", "floating point `1e-6`"},
      {"1.5e-6", "floating point `1.5e-6`"},
      {"123.456", "floating point `123.456`"},
      {"1e15", "floating point `1000000000000000.0`"},
      {"9999999999999998.0", "floating point `9999999999999998.0`"},
      {"1e16", "floating point `1e+16`"},
      {"5e-324", "floating point `5e-324`"},
      {"1e-400", "floating point `0.0`"},
      {"-1e-400", "floating point `-0.0`"},
      {"0e99999999999", "floating point `0.0`"},
      {"1e-99999999999", "floating point `0.0`"},
      {"1.7976931348623157e308", "floating point `1.7976931348623157e+308`"},
      // Correct rounding: the exact halfway case goes to even, anything above it goes up.
      {"9007199254740993.0", "floating point `9007199254740992.0`"},
      {"1.00000000000000011102230246251565404236316680908203126",
       "floating point `1.0000000000000002`"},
      {"0.1e1", "floating point `1.0`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    const std::string text = "{\"mark\":" + c.literal + "}";
    // `{"mark":` takes 8 bytes, so the number ends at 8 plus its length: `1.5` is reported at
    // column 11.
    EXPECT_EQ(parse_outcome(text),
              at("invalid type: " + c.shown + ", expected path string", 8 + c.literal.size()));
  }
}

// The record may be an object with named fields in any order, or an array of exactly three
// elements in the order locations, mark, stack.
TEST(ParseStoreTest, ReadsBothFormsIntoTheRecord) {
  struct Case {
    std::string_view text;
    RavoStore expected;
  };
  // The rows fix what is kept and what is dropped: a repeated location name keeps its last path
  // (`a` ends as `/y`), unlike a repeated field, which is an error. An absent mark and a null mark
  // read alike, an empty mark stays a mark, unknown members are skipped, and equal stack entries
  // are all kept.
  const std::vector<Case> cases = {
      {R"({"locations":{},"stack":[]})", store_of({})},
      {R"({"locations":{},"mark":null,"stack":[]})", store_of({})},
      {R"({"locations":{},"mark":"","stack":[]})", store_of({}, "")},
      {R"({"stack":["/b"],"mark":"/m","locations":{"x":"/a"}})",
       store_of({{"x", "/a"}}, "/m", {"/b"})},
      {R"({"locations":{},"extra":{"a":[1,{"b":null}]},"stack":[]})", store_of({})},
      {R"({"x":[-0.5e+3,1E-2,0,true,false,null,"\uDC00\n",{}],"locations":{},"stack":[],"y":1})",
       store_of({})},
      {R"({"locations":{"a":"/x","a":"/y"},"stack":[]})", store_of({{"a", "/y"}})},
      {R"([{"a":"/x"},null,["/s"]])", store_of({{"a", "/x"}}, std::nullopt, {"/s"})},
      {R"([{},"/m",[]])", store_of({}, "/m")},
      {R"({"locations":{"":"/e"},"stack":["/d","/d"]})",
       store_of({{"", "/e"}}, std::nullopt, {"/d", "/d"})},
      {" \t\r\n{ \"locations\" : { \"a\" : \"/x\" } , \"mark\" : null , \"stack\" : [ \"/s\" , "
       "\"/t\" ] } \n",
       store_of({{"a", "/x"}}, std::nullopt, {"/s", "/t"})},
      {R"({"l\u006fcations":{"\u00e9\/":"\"\\\/\b\f\n\r\t"},"mark":"\ud83d\ude00","stack":[]})",
       store_of({{"\xC3\xA9/", "\"\\/\b\f\n\r\t"}}, "\xF0\x9F\x98\x80")},
      {R"({"locations":{},"mark":"\u0000\u001f\u007f\uFFFF","stack":[]})",
       store_of({}, std::string("\0\x1F\x7F\xEF\xBF\xBF", 6))},
      {"{\"locations\":{\"caf\xC3\xA9\":\"/\xE2\x82\xAC\"},\"stack\":[]}",
       store_of({{"caf\xC3\xA9", "/\xE2\x82\xAC"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The fields are compared one by one, so a failure names the field that differs.
    const RavoStore store = parsed(c.text);
    EXPECT_EQ(store.locations, c.expected.locations);
    EXPECT_EQ(store.mark, c.expected.mark);
    EXPECT_EQ(store.stack, c.expected.stack);
  }
}

// A skipper that called itself for each level could run out of call stack at this depth.
TEST(ParseStoreTest, SkipsDeeplyNestedMembers) {
  constexpr std::size_t k_depth = 100'000;
  // The fields come after the nested member, so finding `/s` shows that reading resumed at the
  // right byte.
  std::string arrays = R"({"x":)" + std::string(k_depth, '[') + std::string(k_depth, ']') +
                       R"(,"locations":{},"stack":["/s"]})";
  EXPECT_EQ(parsed(arrays).stack, std::vector<std::string>{"/s"});

  // Each round opens an object and an array, 200,000 levels in all. Closing them in turn requires
  // the skipper to know which kind is open at each level; a bare depth count would not do.
  std::string objects = R"({"locations":{},"x":)";
  for (std::size_t i = 0; i < k_depth; ++i) {
    objects += R"({"a":[)";
  }
  for (std::size_t i = 0; i < k_depth; ++i) {
    objects += "]}";
  }
  objects += R"(,"stack":[]})";
  EXPECT_EQ(parse_outcome(objects), "ok");

  // No bracket is closed here. The error names the innermost open container, a list, at column 5 +
  // 100,000 = 100,005.
  const std::string unclosed = R"({"x":)" + std::string(k_depth, '[');
  EXPECT_EQ(parse_outcome(unclosed), at("EOF while parsing a list", unclosed.size()));
}

// Both writers give the fields in a fixed order, locations, mark, stack, whatever order they were
// set or read in.
TEST(FormatStoreTest, WritesTheDocumentedTexts) {
  const RavoStore store = store_of({{"docs", "/home/user/docs"}}, "/tmp", {"/srv/a", "/srv/b"});
  EXPECT_EQ(
      format_store_compact(store).value(),
      R"({"locations":{"docs":"/home/user/docs"},"mark":"/tmp","stack":["/srv/a","/srv/b"]})");
  // The pretty form indents by two spaces a level and ends at the closing brace, without a final
  // line feed.
  EXPECT_EQ(format_store_pretty(store).value(),
            "{\n"
            "  \"locations\": {\n"
            "    \"docs\": \"/home/user/docs\"\n"
            "  },\n"
            "  \"mark\": \"/tmp\",\n"
            "  \"stack\": [\n"
            "    \"/srv/a\",\n"
            "    \"/srv/b\"\n"
            "  ]\n"
            "}");

  // An unset mark is written as `null` instead of being left out, and empty containers stay on one
  // line even in the pretty form.
  const RavoStore empty;
  EXPECT_EQ(format_store_compact(empty).value(), R"({"locations":{},"mark":null,"stack":[]})");
  EXPECT_EQ(format_store_pretty(empty).value(),
            "{\n  \"locations\": {},\n  \"mark\": null,\n  \"stack\": []\n}");

  // The order of entries added to a table is left open, so both orders pass. The empty mark must
  // come out as `""`, not `null`.
  const RavoStore two = store_of({{"a", "/a"}, {"b", "/b"}}, "");
  const std::string compact = format_store_compact(two).value();
  EXPECT_TRUE(compact == R"({"locations":{"a":"/a","b":"/b"},"mark":"","stack":[]})" ||
              compact == R"({"locations":{"b":"/b","a":"/a"},"mark":"","stack":[]})")
      << compact;
}

TEST(FormatStoreTest, TextsReadBackRewriteCanonically) {
  struct Case {
    std::string_view text;
    std::string_view compact;
  };
  const std::vector<Case> cases = {
      {R"({"locations":{},"stack":[]})", R"({"locations":{},"mark":null,"stack":[]})"},
      {R"({"locations":{},"mark":null,"stack":[]})", R"({"locations":{},"mark":null,"stack":[]})"},
      {R"({"locations":{},"mark":"","stack":[]})", R"({"locations":{},"mark":"","stack":[]})"},
      {R"({"stack":["/b"],"mark":"/m","locations":{"x":"/a"}})",
       R"({"locations":{"x":"/a"},"mark":"/m","stack":["/b"]})"},
      {R"({"locations":{},"extra":{"a":[1,{"b":null}]},"stack":[]})",
       R"({"locations":{},"mark":null,"stack":[]})"},
      {R"({"locations":{"":"/a"},"stack":["/d","/d"]})",
       R"({"locations":{"":"/a"},"mark":null,"stack":["/d","/d"]})"},
      {R"({"locations":{},"mark":"\u00e9\/","stack":[]})",
       "{\"locations\":{},\"mark\":\"\xC3\xA9/\",\"stack\":[]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_store_compact(parsed(c.text)).value(), c.compact);
  }
}

// Quote, backslash and the controls below 0x20 are escaped, with short forms where JSON has them
// and lowercase hex otherwise. DEL, the slash and characters outside ASCII go out as they are.
TEST(FormatStoreTest, EscapesOnlyWhatJsonRequires) {
  struct Case {
    std::string path;
    std::string written;
  };
  // The literal is split after `\x01` because a hex escape takes all the hex digits that follow
  // and would swallow the `e`. The row with a NUL passes its length, as a plain literal would end
  // at that byte.
  const std::vector<Case> cases = {
      {"a\"b\\c\td\x01"
       "e",
       R"("a\"b\\c\td\u0001e")"},
      {"\b\f\n\r", R"("\b\f\n\r")"},
      {std::string("\0\x1B\x1F", 3), R"("\u0000\u001b\u001f")"},
      {"\x7F/\xC3\xA9\xF0\x9F\x98\x80 ", "\"\x7F/\xC3\xA9\xF0\x9F\x98\x80 \""},
      // Long enough for the block scan, with the special byte late in a block.
      {std::string(37, 'x') + "\"" + std::string(20, 'y'),
       "\"" + std::string(37, 'x') + "\\\"" + std::string(20, 'y') + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(quoted(c.path));
    // The same string serves as location name, path, mark and stack entry, so the four places that
    // write strings are checked together.
    const RavoStore store = store_of({{c.path, c.path}}, c.path, {c.path});
    EXPECT_EQ(format_store_compact(store).value(), "{\"locations\":{" + c.written + ":" +
                                                       c.written + "},\"mark\":" + c.written +
                                                       ",\"stack\":[" + c.written + "]}");
  }
}

TEST(FormatStoreTest, RejectsPathsThatAreNotUtf8) {
  const std::string bad = "/tmp/\xFF";
  // The first three stores put the bad byte in a different field each. The last two hold sequences
  // that have the shape of UTF-8 but encode nothing it allows.
  const std::vector<RavoStore> stores = {
      store_of({{"a", bad}}),
      store_of({}, bad),
      store_of({}, std::nullopt, {"/ok", bad}),
      store_of({{"a", "/ok"}}, "/ok", {"\xED\xA0\x80"}),  // a surrogate
      store_of({}, "\xC0\xAF"),                           // an overlong
  };
  // Writing has no input text to point into, so line and column are both 0.
  const std::string expected =
      R"(Error("path contains invalid UTF-8 characters", line: 0, column: 0))";
  for (std::size_t i = 0; i < stores.size(); ++i) {
    SCOPED_TRACE(i);
    const auto compact = format_store_compact(stores[i]);
    // ASSERT ends the test here, because calling error() on a result that holds a value is
    // undefined.
    ASSERT_FALSE(compact.has_value());
    EXPECT_EQ(describe(compact.error()), expected);
    const auto pretty = format_store_pretty(stores[i]);
    ASSERT_FALSE(pretty.has_value());
    EXPECT_EQ(describe(pretty.error()), expected);
  }
}

// A string of up to `max_length` random scalar values from all of Unicode, with the ASCII
// controls, the quote and the backslash drawn often.
std::string random_text(std::mt19937& rng, std::size_t max_length) {
  static constexpr std::string_view k_tricky = "\"\\/\b\f\n\r\t\x01\x1F\x7F u";
  std::uniform_int_distribution<std::size_t> length_of(0, max_length);
  // The kinds are equally likely: 0 picks from the tricky set, 1 gives ASCII, 2 a code up to
  // 0xFFFF, and 3 a code from the whole range.
  std::uniform_int_distribution<int> kind_of(0, 3);
  std::uniform_int_distribution<std::uint32_t> code_of(0, 0x10FFFF);
  std::uniform_int_distribution<std::size_t> tricky_of(0, k_tricky.size() - 1);
  std::string out;
  // The length counts characters, not bytes. With a maximum of 40 the result can reach 160 bytes,
  // since one character takes up to four in UTF-8.
  const std::size_t length = length_of(rng);
  for (std::size_t i = 0; i < length; ++i) {
    const int kind = kind_of(rng);
    if (kind == 0) {
      out.push_back(k_tricky[tricky_of(rng)]);
      continue;
    }
    std::uint32_t code = code_of(rng);
    if (kind == 1) {
      // Masking folds a code into the smaller range: 0x1F641 becomes 0x41, the letter `A`.
      code &= 0x7F;
    } else if (kind == 2) {
      code &= 0xFFFF;
    }
    // Surrogates have no UTF-8 form and the writers would refuse them. The test has to follow the
    // masking, which can create one: 0x1D83D & 0xFFFF is 0xD83D.
    if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    append_utf8(out, static_cast<char32_t>(code));
  }
  return out;
}

TEST(FormatStoreTest, RandomStoresRoundTrip) {
  // The fixed seed makes a failing round repeat with the same build. The distributions are not
  // specified bit for bit, so another standard library may draw other stores.
  std::mt19937 rng(20240601);
  std::uniform_int_distribution<int> count_of(0, 12);
  std::uniform_int_distribution<int> mark_kind(0, 2);
  for (int round = 0; round < 300; ++round) {
    RavoStore store;
    // The count is drawn once, when the loop starts. It is an upper bound on the table size, since
    // a name drawn twice, such as the empty one, replaces the earlier entry.
    for (int i = count_of(rng); i > 0; --i) {
      store.locations.insert_or_assign(random_text(rng, 12), random_text(rng, 40));
    }
    // Kind 0 leaves the mark unset, so absent, empty and random marks all take part in the round
    // trip.
    const int kind = mark_kind(rng);
    if (kind == 1) {
      store.mark = "";
    } else if (kind == 2) {
      store.mark = random_text(rng, 40);
    }
    for (int i = count_of(rng); i > 0; --i) {
      store.stack.push_back(random_text(rng, 40));
    }
    SCOPED_TRACE(round);
    const std::string compact = format_store_compact(store).value();
    const std::string pretty = format_store_pretty(store).value();
    // The raw output is checked as well, since reading alone would not reveal bad UTF-8: the
    // reader accepts such bytes in paths.
    EXPECT_TRUE(is_utf8(compact));
    EXPECT_TRUE(same_store(parsed(compact), store)) << compact;
    EXPECT_TRUE(same_store(parsed(pretty), store)) << pretty;
  }
}

// A store of `count` locations with long paths, a mark and a stack: large enough for the table to
// grow many times and for the streaming writer to give several pieces.
RavoStore large_store(std::size_t count) {
  RavoStore store;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string number = std::to_string(i);
    store.locations.insert_or_assign("loc-" + number, "/home/user/src/group/project-" + number);
  }
  store.mark = "/home/user/marked";
  store.stack = {"/home/user/a", "/home/user/b"};
  return store;
}

TEST(ParseStoreTest, RecordKeepsItsTextThroughMovesAndCopies) {
  RavoStore store = large_store(3'000);
  // Escaped names and paths are decoded into the record's own copies, the rest are views.
  store.locations.insert_or_assign("tab\tname", "/quote\"path");
  // This entry mixes both kinds: the name is written without an escape, while the control byte in
  // the path needs one.
  store.locations.insert_or_assign("caf\xC3\xA9", "/\x01");
  // `text` is a copy of the list element, which is const, so that it can be moved into FileBytes
  // below.
  for (std::string text :
       {format_store_compact(store).value(), format_store_pretty(store).value()}) {
    // Two bytes tell the forms apart: compact text starts with `{"`, pretty text with a brace and
    // a line feed. They are taken before the text is moved away.
    SCOPED_TRACE(text.substr(0, 2));
    auto owning = parse_store_owning(FileBytes(std::move(text)), LocationTable::CheckedUtf8::yes);
    ASSERT_TRUE(owning.has_value()) << describe(owning.error());
    // The move comes before the copy, so the copy is made from a record that has already changed
    // place once.
    RavoStore moved = std::move(*owning);
    const RavoStore copy = moved;
    // With the record that owned the text replaced, the copy must stand on its own.
    moved = RavoStore{};
    // A change to the replaced record must not show in the copy either.
    moved.locations.insert_or_assign("other", "/other");
    EXPECT_TRUE(same_store(copy, store));
    // The move must leave the source table empty, not holding views into text that now belongs to
    // another record.
    EXPECT_TRUE(owning->locations.empty());
  }
}

TEST(FormatStoreTest, UnchangedLocationsReadInCompactFormAreWrittenAsRead) {
  // A save may copy the locations part of the text it read; whatever the text looked like, the
  // result must be what writing the entries one by one gives (a copy of the table writes so).
  const std::vector<std::string> texts = {
      R"({"locations":{"a":"/x","b":"/y"},"mark":null,"stack":["/s"]})",
      R"({"locations":{},"mark":"/m","stack":[]})",
      R"({"locations":{"":"","e":""},"stack":[]})",
      R"({"locations": {"a":"/x"},"mark":null,"stack":[]})",
      R"({"locations":{"a" :"/x"},"mark":null,"stack":[]})",
      R"({"locations":{"a":"/x" ,"b":"/y"},"mark":null,"stack":[]})",
      R"({"locations":{"a":"/x","a":"/y"},"mark":null,"stack":[]})",
      R"({"locations":{"\u0061":"/x"},"mark":null,"stack":[]})",
      R"({"locations":{"a":"\/x"},"mark":null,"stack":[]})",
      R"({"locations":{"a":"/x\"q"},"mark":null,"stack":[]})",
      R"({"mark":null,"locations":{"a":"/x"},"stack":[]})",
      R"( {"locations":{"a":"/x"},"mark":null,"stack":[]})",
      R"([{"a":"/x"},null,[]])",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto read = parse_store(text);
    ASSERT_TRUE(read.has_value());
    RavoStore store = std::move(*read);  // a move keeps what the table knows of the text
    // The copy is the yardstick: it writes entry by entry, while the moved store may reuse the
    // text.
    const RavoStore copy = store;
    // Reusing the text blindly would fail on several rows. With `{"a":"/x","a":"/y"}` it would
    // write both entries, where the table holds just `a` with `/y`.
    EXPECT_EQ(format_store_compact(store).value(), format_store_compact(copy).value());
    // Once the table changes, the text read is out of date.
    store.locations.insert_or_assign("new", "/new");
    // The same change is made to the copy, and the results are compared as stores, which leaves
    // the order of the entries open.
    RavoStore changed = copy;
    changed.locations.insert_or_assign("new", "/new");
    EXPECT_TRUE(same_store(parsed(format_store_compact(store).value()), changed));
    // Erasing the new entry restores the contents that were read. The output must match them
    // again, without a trace of `new`.
    store.locations.erase("new");
    EXPECT_TRUE(same_store(parsed(format_store_compact(store).value()), copy));
  }
  // The canonical text comes back byte for byte, entries in their order.
  EXPECT_EQ(format_store_compact(parse_store(texts[0]).value()).value(), texts[0]);
}

TEST(FormatStoreTest, PathsReadFromTextThatIsNotUtf8CannotBeWritten) {
  // The writers copy what they read from checked text without looking again; text that is not
  // UTF-8 must still be looked at.
  for (const std::string_view text : {R"({"locations":{"a":"/x)"
                                      "\xFF"
                                      R"("},"stack":[]})",
                                      R"({"locations":{"\u00e9":"/x)"
                                      "\xC3"
                                      R"("},"stack":[]})"}) {
    // The reader accepts the bad byte, so refusing it falls to the writers. The second text pairs
    // it with an escaped name, so an entry that is partly decoded is covered too.
    const RavoStore store = parsed(text);
    ASSERT_EQ(store.locations.size(), 1u);
    // Line and column keep their defaults; RejectsPathsThatAreNotUtf8 spells them out as 0.
    const JsonError invalid{"path contains invalid UTF-8 characters"};
    EXPECT_EQ(describe(format_store_compact(store).error()), describe(invalid));
    EXPECT_EQ(describe(format_store_pretty(store).error()), describe(invalid));
  }
}

TEST(FormatStoreTest, StreamedCompactTextIsTheWholeTextInPieces) {
  // The sizes cover an empty table, a text that fits in one piece, and one of over 1.4 million
  // bytes, which has to be split many times.
  for (const std::size_t count : {std::size_t{0}, std::size_t{3}, std::size_t{30'000}}) {
    SCOPED_TRACE(count);
    const RavoStore store = large_store(count);
    std::vector<std::string> pieces;
    // Each piece is copied as it arrives, so nothing here depends on the view after the callback
    // returns.
    ASSERT_TRUE(write_store_compact(store, [&](std::string_view piece) {
                  pieces.emplace_back(piece);
                }).has_value());
    std::string joined;
    for (const std::string& piece : pieces) {
      EXPECT_FALSE(piece.empty());
      // A piece is handed on once it passes 64 KiB, so none grows far beyond that.
      EXPECT_LT(piece.size(), std::size_t{68} << 10);
      joined += piece;
    }
    // Joining the pieces must give the whole text exactly, so nothing is lost or repeated at a
    // boundary.
    EXPECT_EQ(joined, format_store_compact(store).value());
    // The equality checks both directions: the large store must be split, and the two small ones
    // must not be.
    EXPECT_EQ(pieces.size() > 1, count == 30'000);
  }
}

TEST(FormatStoreTest, StreamedWriterRejectsPathsThatAreNotUtf8) {
  RavoStore store = large_store(30'000);
  // The stack is written last, so the bad path comes after far more than 64 KiB of good text.
  // Pieces may already have been handed on when the error is returned, and a caller must not take
  // them for a complete store.
  store.stack.push_back("/bad\xFF");
  const auto whole = format_store_compact(store);
  const auto streamed = write_store_compact(store, [](std::string_view) {});
  ASSERT_FALSE(whole.has_value());
  ASSERT_FALSE(streamed.has_value());
  // Both writers must report the same error, whether or not output has been handed on.
  EXPECT_EQ(describe(streamed.error()), describe(whole.error()));
}

}  // namespace
}  // namespace ravo
