// Tests for the store's JSON reader: accepted forms, every error with its position and number
// display.
#include "store/store_json.hpp"
#include "store_json_support.hpp"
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
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace ravo {
namespace {

// The description of the reader's error for `text`, or "ok" when it reads.
std::string parse_outcome(std::string_view text) {
  // Folds success and failure into one string, so a text that unexpectedly reads shows up in a
  // comparison as "ok", and error() is called only when there is an error.
  const auto result = parse_store(text);
  return result ? std::string("ok") : describe(result.error());
}

// The expected description at line 1.
std::string at(std::string_view message, std::uint64_t column) {
  // Goes through the same describe() as parse_outcome, so both sides quote and escape the message
  // alike. The line is fixed at 1, so cases whose position falls on a later line build their
  // JsonError themselves.
  return describe(JsonError{std::string(message), 1, column});
}

// The text is only a view, so it must point at something that outlives the case, as the string
// literals in these tables do. The expected description is built at run time and is therefore
// owned.
struct ErrorCase {
  std::string_view text;
  std::string expected;
};

// EXPECT_EQ does not stop the loop, so one run reports each wrong row. The trace carries the row's
// text in quoted form, which keeps empty texts and control characters visible in the failure
// output.
void expect_errors(const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(quoted(c.text));
    EXPECT_EQ(parse_outcome(c.text), c.expected);
  }
}

// These descriptions are spelled out in full instead of being built with at(), which pins the
// format of describe() itself. Tables that use describe() on both sides would not notice a change
// in that format. In the repeated `stack` case, column 19 is the closing quote of the second name:
// the name alone is enough to fail, before its value is looked at.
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

// The position of an early end is the last byte read: the column equals the number of bytes on the
// last line, and is 0 right after a line feed. The message depends on what was open or due when
// the text ran out, so the same cut can be named differently in a known field and in a skipped
// member.
TEST(ParseStoreTest, EndOfTextErrors) {
  const std::string value = "EOF while parsing a value";
  const std::string object = "EOF while parsing an object";
  const std::string list = "EOF while parsing a list";
  const std::string string = "EOF while parsing a string";
  // A comma shows the difference: after `{"locations":{},` the reader reports a value at 16, but
  // after `{"x":{"a":1,`, inside a skipped member, it reports an object at 12.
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

// Here the column is that of the byte that does not fit. In `{"locations" {}}` the name ends at
// column 12, a space follows, and the brace found in place of the colon is at 14.
TEST(ParseStoreTest, StructureErrors) {
  const std::string key = "key must be a string";
  const std::string colon = "expected `:`";
  const std::string object_comma = "expected `,` or `}`";
  const std::string list_comma = "expected `,` or `]`";
  const std::string comma = "trailing comma";
  const std::string trailing = "trailing characters";
  // A comma before a closing bracket is a trailing comma in the parts that are stored, but not in
  // skipped ones: `{"locations":{"a":"/x",}` gives "trailing comma" at 24, while `{"x":{"a":1,}}`
  // gives "key must be a string" at 13. In the array form, a comma after the third element
  // followed by `]` is a trailing comma, and followed by anything else, or by the end, it gives
  // "trailing characters".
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

// A misspelled word fails at its first wrong byte, so `nulx` fails at 4, while `nul` simply runs
// out of text. A byte order mark is not skipped: it fails as a missing value at column 1.
TEST(ParseStoreTest, ValueSyntaxErrors) {
  const std::string value = "expected value";
  const std::string ident = "expected ident";
  const std::string number = "invalid number";
  const std::string range = "number out of range";
  // A number cut off by the end of the text is reported in two ways: `{"mark":1.` runs out while
  // parsing a value, but `{"x":1.`, in a skipped member, is an invalid number at 7. Range errors
  // stand at the last byte taken: eight bytes precede the five of `1e400`, which gives 13. The
  // literal ending in 159e308 lies just beyond the largest finite double.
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
  // The literal holding \x01 is split in two because the `b` after it is a hex digit and would
  // otherwise become part of the escape.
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

// A wrong scalar is reported at its last byte, once it has been read whole, but a wrong array or
// object is reported before its bracket is consumed: `{"mark":false}` gives 13, `{"mark":[]}`
// gives 8.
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

TEST(ParseStoreTest, PositionsCountLinesAndBytes) {
  expect_errors({
      {"{\n  \"locations\": {\n    \"a\": 5\n  }\n}",
       describe(JsonError{"invalid type: integer `5`, expected path string", 3, 10})},
      {"{\r\n\"locations\":{\"\xC3\xA9\":1}}",
       describe(JsonError{"invalid type: integer `1`, expected path string", 2, 19})},
  });
}

// A number is shown as an integer only if it has no fraction or exponent and fits in 64 bits,
// unsigned when positive and signed when negative. One step beyond either limit it becomes a
// floating point value. `-0` does so too, which keeps its sign.
TEST(ParseStoreTest, InvalidTypeShowsNumbers) {
  struct Case {
    std::string literal;
    std::string shown;
  };
  // The shown form changes to an exponent below 1e-5 and from 1e16 up. Values too small for a
  // double become zero with their sign kept, unlike values too large, which are errors; a zero
  // stays zero whatever its exponent. 9007199254740993 is 2^53 + 1, halfway between two doubles,
  // and is written with `.0` because it would otherwise be shown exactly as an integer.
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
    // The eight bytes of `{"mark":` come before the literal and the error stands at its last byte,
    // so `1.5` is expected at 8 + 3 = 11.
    EXPECT_EQ(parse_outcome(text),
              at("invalid type: " + c.shown + ", expected path string", 8 + c.literal.size()));
  }
}

// Members may come in any order and unknown ones are skipped. A missing mark reads the same as
// null, but an empty string is a mark that is set. A repeated location name is accepted and the
// later path wins, whereas a repeated field of the store itself is an error.
TEST(ParseStoreTest, ReadsBothFormsIntoTheRecord) {
  struct Case {
    std::string_view text;
    RavoStore expected;
  };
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
    const RavoStore store = parsed(c.text);
    EXPECT_EQ(store.locations, c.expected.locations);
    EXPECT_EQ(store.mark, c.expected.mark);
    EXPECT_EQ(store.stack, c.expected.stack);
  }
}

// A skip that called itself once per level could run out of call stack at this depth, so nesting
// must not cost stack frames. The members around the deep one must still be read.
TEST(ParseStoreTest, SkipsDeeplyNestedMembers) {
  constexpr std::size_t k_depth = 100'000;
  std::string arrays = R"({"x":)" + std::string(k_depth, '[') + std::string(k_depth, ']') +
                       R"(,"locations":{},"stack":["/s"]})";
  EXPECT_EQ(parsed(arrays).stack, std::vector<std::string>{"/s"});

  // Each round opens an object and an array, so the skip has to remember the kind of every open
  // level, 200,000 of them, to match `]` and `}` correctly on the way out.
  std::string objects = R"({"locations":{},"x":)";
  for (std::size_t i = 0; i < k_depth; ++i) {
    objects += R"({"a":[)";
  }
  for (std::size_t i = 0; i < k_depth; ++i) {
    objects += "]}";
  }
  objects += R"(,"stack":[]})";
  EXPECT_EQ(parse_outcome(objects), "ok");

  // None of the brackets is closed, so the end comes with the innermost list still open and the
  // column is the full length: 5 + 100,000 bytes.
  const std::string unclosed = R"({"x":)" + std::string(k_depth, '[');
  EXPECT_EQ(parse_outcome(unclosed), at("EOF while parsing a list", unclosed.size()));
}

TEST(ParseStoreTest, RecordKeepsItsTextThroughMovesAndCopies) {
  RavoStore store = large_store(3'000);
  // Escaped names and paths are decoded into the record's own copies, the rest are views.
  store.locations.insert_or_assign("tab\tname", "/quote\"path");
  store.locations.insert_or_assign("caf\xC3\xA9", "/\x01");
  for (std::string text :
       {format_store_compact(store).value(), format_store_pretty(store).value()}) {
    // Taken before the text is moved from, and cut to two characters because the whole text holds
    // thousands of entries.
    SCOPED_TRACE(text.substr(0, 2));
    auto owning = parse_store_owning(FileBytes(std::move(text)), LocationTable::CheckedUtf8::yes);
    // The next step dereferences the result, so a failure has to end the test here. The streamed
    // description is evaluated only on failure, when there is an error to describe.
    ASSERT_TRUE(owning.has_value()) << describe(owning.error());
    RavoStore moved = std::move(*owning);
    // Copied while the moved record still holds its text, which tests the move and the copy in one
    // chain.
    const RavoStore copy = moved;
    // With the record that owned the text replaced, the copy must stand on its own.
    moved = RavoStore{};
    // An entry written to the replaced record must not turn up in the copy.
    moved.locations.insert_or_assign("other", "/other");
    EXPECT_TRUE(same_store(copy, store));
    // The record that was moved from must be left without entries, as the text they would refer to
    // has gone to the new owner.
    EXPECT_TRUE(owning->locations.empty());
  }
}

// The entries of `table` as pairs, sorted, which makes tables compare as sets.
std::vector<std::pair<std::string, std::string>> sorted_entries(const LocationTable& table) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& [name, path] : table) {
    // Builds owned strings from the table's entries, so the result can be compared without regard
    // to the table's lifetime or its order of iteration.
    entries.emplace_back(name, path);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// A store read for lookups only is the store read whole: every lookup, the entries, the text a
// save writes, and the same after a change.
TEST(ParseStoreFileTest, LookupsAndTheWholeReadAgree) {
  // In the third text the bytes `"x":"/y"` occur although no location is named x: they are the
  // tail of the name `b\":\"x` together with its path. A lookup that only searched the text for
  // the quoted name would wrongly find /y there.
  const std::vector<std::string> texts = {
      R"({"locations":{},"mark":null,"stack":[]})",
      R"({"locations":{"proj":"/srv/proj","docs":"/srv/docs","p":"/p"},"mark":"/m","stack":["/s"]})",
      // A name that holds the text around another one's end, and one its prefix.
      R"({"locations":{"a":"x","b\":\"x":"/y","":"/empty"},"mark":null,"stack":[]})",
      // The later of two equal names wins, and the save writes each name once.
      R"({"locations":{"a":"/1","b":"/2","a":"/3"},"mark":null,"stack":[]})",
      // Not in the compact form: escapes, white space, another order, the array form.
      R"({"locations":{"t\tab":"/q\"uote","plain":"/p"},"mark":null,"stack":[]})",
      R"({"locations": {"a":"/a"},"mark":null,"stack":[]})",
      R"({"mark":null,"locations":{"a":"/a"},"stack":[]})",
      R"([{"a":"/a","b":"/b"},null,[]])",
      "{\"locations\":{\"caf\xC3\xA9\":\"/\xE2\x82\xAC\",\"x\":\"/x\"},\"mark\":null,\"stack\":[]}",
  };
  // Besides names that exist, the list has near misses: a prefix (`pro`), a longer form (`projx`),
  // a name cut before its last character (`caf`), a lone quote, and a path used as a name.
  const std::vector<std::string> names = {
      "proj", "docs", "p",     "pro",   "projx",       "a",   "b",  "b\":\"x",
      "",     "x",    "t\tab", "plain", "caf\xC3\xA9", "caf", "\"", "/srv/proj"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // Each record gets its own copy of the text and only the intended use differs, so the full
    // read serves as the reference for the other.
    auto whole = parse_store_file(FileBytes(text), LocationUse::change);
    auto looked_up = parse_store_file(FileBytes(text), LocationUse::read);
    ASSERT_TRUE(whole.has_value());
    ASSERT_TRUE(looked_up.has_value());
    EXPECT_EQ(looked_up->locations.size(), whole->locations.size());
    for (const std::string& name : names) {
      SCOPED_TRACE(quoted(name));
      const std::string_view* expected = whole->locations.find(name);
      const std::string_view* found = looked_up->locations.find(name);
      // Both lookups must agree on absence before either pointer is followed. The paths are then
      // compared by content, because each record refers to its own text.
      ASSERT_EQ(found == nullptr, expected == nullptr);
      if (found != nullptr) {
        EXPECT_EQ(*found, *expected);
      }
    }
    EXPECT_EQ(format_store_compact(*looked_up).value(), format_store_compact(*whole).value());
    EXPECT_EQ(format_store_pretty(*looked_up).value(), format_store_pretty(*whole).value());
    // Copied before the looked-up record's own entries are walked, so the copy starts from a
    // record that has so far only served lookups and saves.
    const RavoStore copy = *looked_up;
    EXPECT_EQ(sorted_entries(copy.locations), sorted_entries(whole->locations));
    EXPECT_EQ(sorted_entries(looked_up->locations), sorted_entries(whole->locations));

    // A change after lookups: the entries are all there to be changed.
    auto changed = parse_store_file(FileBytes(text), LocationUse::read);
    ASSERT_TRUE(changed.has_value());
    // Only the act of looking up matters, so the result is dropped. The name is present in some of
    // the texts and absent from others.
    static_cast<void>(changed->locations.find("a"));
    changed->locations.insert_or_assign("new", "/new");
    // Changes both records, so comparisons with the unchanged `whole` have to come before this.
    // Only the second text has a `p`, which means both outcomes of erase are compared.
    EXPECT_TRUE(changed->locations.erase("p") == whole->locations.erase("p"));
    // The two records are changed in opposite order, insert then erase against erase then insert,
    // and the saved text must still come out the same.
    whole->locations.insert_or_assign("new", "/new");
    EXPECT_EQ(sorted_entries(changed->locations), sorted_entries(whole->locations));
    EXPECT_EQ(format_store_compact(*changed).value(), format_store_compact(*whole).value());
  }
}

// The text of a store file must be UTF-8 all through: bytes that are not fail the read as such
// wherever they are, even after an error in the JSON, and the same bytes in an escape-free or an
// escaped string, a key, the mark, the stack or a member that is skipped are all checked.
// How a fatal report describes a store file that is not UTF-8.
constexpr std::string_view k_not_utf8 =
    R"(Error { kind: InvalidData, message: "stream did not contain valid UTF-8" })";

// Each text is a valid store apart from the byte put at its `@`, so a failure can only come from
// the encoding.
TEST(ParseStoreFileTest, TextThatIsNotUtf8FailsBeforeAnyJsonError) {
  const std::string bad = "\xC3(";  // a lead byte without its continuation
  // The same lead byte with its continuation. It shows that each place accepts text beyond ASCII,
  // so the rejection is due to the broken sequence alone.
  const std::string good = "\xC3\xA9";
  const std::vector<std::string> places = {
      R"({"locations":{"@":"/a"},"mark":null,"stack":[]})",
      R"({"locations":{"a":"/@"},"mark":null,"stack":[]})",
      R"({"locations":{"a\t@":"/a"},"mark":null,"stack":[]})",
      R"({"locations":{"a":"/\n@"},"mark":null,"stack":[]})",
      R"({"locations": {"a":"/@"},"mark":null,"stack":[]})",
      R"({"locations":{},"mark":"/@","stack":[]})",
      R"({"locations":{},"mark":null,"stack":["/a","/@"]})",
      R"({"locations":{},"other":{"@":["@"]},"mark":null,"stack":[]})",
      R"({"locations":{},"@":1,"mark":null,"stack":[]})",
      R"([{"@":"/a"},null,[]])",
  };
  // Replaces only the first `@`, and works on its own copy, so the places can be reused. A place
  // without the mark would make replace() throw, since find() would return npos.
  const auto with = [](std::string text, const std::string& bytes) {
    return text.replace(text.find('@'), 1, bytes);
  };
  for (const std::string& place : places) {
    SCOPED_TRACE(place);
    // A read meant only for lookups has to reject bad bytes as strictly as a full one, even in a
    // location nobody asks for.
    for (const LocationUse use : {LocationUse::change, LocationUse::read}) {
      const auto invalid = parse_store_file(FileBytes(with(place, bad)), use);
      ASSERT_FALSE(invalid.has_value());
      EXPECT_EQ(invalid.error().message, "ERROR: Can't read from Ravo store!");
      EXPECT_EQ(invalid.error().description, k_not_utf8);
      EXPECT_TRUE(parse_store_file(FileBytes(with(place, good)), use).has_value());
    }
  }
  // Before an error in the JSON, and after one.
  for (const std::string text : {"{\"locations\":{\"\xFF\":1}}", "{\"locations\":{\"a\":1,\"\xFF\"",
                                 "{\"locations\":{},\"mark\":null,\"stack\":[]}\xFF", "\xFF"}) {
    // The byte \xFF can never occur in UTF-8. In the second text it comes after `"a":1`, which is
    // already a JSON error, and in the third after a complete store; the encoding error must win
    // in both.
    SCOPED_TRACE(quoted(text));
    const auto invalid = parse_store_file(FileBytes(text), LocationUse::read);
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(invalid.error().description, k_not_utf8);
  }
  // The same shape as the first text above but with a valid name, so now the JSON error comes
  // through, under a different message. The name takes two bytes, which puts the 1 at column 20.
  const auto json_error = parse_store_file(
      FileBytes(std::string("{\"locations\":{\"\xC3\xA9\":1}}")), LocationUse::change);
  ASSERT_FALSE(json_error.has_value());
  EXPECT_EQ(json_error.error().message, "ERROR: Could not load store or create a new one!");
  EXPECT_EQ(json_error.error().description,
            at("invalid type: integer `1`, expected path string", 20));
}

}  // namespace
}  // namespace ravo
