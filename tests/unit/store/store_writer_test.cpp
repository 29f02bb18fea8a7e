// Tests for the store's JSON writers: exact written texts, escapes and round trips.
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
#include <vector>

#include <gtest/gtest.h>

namespace ravo {
namespace {

// Builds stores by hand, at random or by parsing a text, runs them through the compact, pretty and
// streamed writers, and compares the result either byte for byte or by reading it back with parsed
// and same_store. Exact texts serve where the order of entries is known; reading back serves where
// the locations table may list them in another order. A writer's result holds an error when a path
// is not UTF-8, so calling value() on it also checks that the writing worked. The tests share no
// state and can run in any order.
TEST(FormatStoreTest, WritesTheDocumentedTexts) {
  const RavoStore store = store_of({{"docs", "/home/user/docs"}}, "/tmp", {"/srv/a", "/srv/b"});
  EXPECT_EQ(
      format_store_compact(store).value(),
      R"({"locations":{"docs":"/home/user/docs"},"mark":"/tmp","stack":["/srv/a","/srv/b"]})");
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

  // Empty containers stay on one line even in the pretty text, and a store without a mark writes
  // null instead of leaving the key out.
  const RavoStore empty;
  EXPECT_EQ(format_store_compact(empty).value(), R"({"locations":{},"mark":null,"stack":[]})");
  EXPECT_EQ(format_store_pretty(empty).value(),
            "{\n  \"locations\": {},\n  \"mark\": null,\n  \"stack\": []\n}");

  // With two entries the order depends on the table, so either one is accepted. The mark here is
  // set but empty and must come out as "", not as the null of a store without a mark.
  const RavoStore two = store_of({{"a", "/a"}, {"b", "/b"}}, "");
  const std::string compact = format_store_compact(two).value();
  EXPECT_TRUE(compact == R"({"locations":{"a":"/a","b":"/b"},"mark":"","stack":[]})" ||
              compact == R"({"locations":{"b":"/b","a":"/a"},"mark":"","stack":[]})")
      << compact;
}

// Each text is parsed and written again, which shows what does not survive: the order of the keys,
// unknown keys, and escapes that JSON does not need. A missing mark becomes null, while an empty
// location name and a repeated stack entry are kept.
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

TEST(FormatStoreTest, EscapesOnlyWhatJsonRequires) {
  struct Case {
    std::string path;
    std::string written;
  };
  // The first literal is split after \x01 because a hex escape takes every hex digit that follows:
  // "\x01e" would be the single byte 0x1E. The string that starts with a zero byte needs its
  // length of 3, or it would end up empty.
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
    // The same text goes in as location name, location path, mark and stack entry, so an escape
    // missed in one of the four places fails the case.
    const RavoStore store = store_of({{c.path, c.path}}, c.path, {c.path});
    EXPECT_EQ(format_store_compact(store).value(), "{\"locations\":{" + c.written + ":" +
                                                       c.written + "},\"mark\":" + c.written +
                                                       ",\"stack\":[" + c.written + "]}");
  }
}

TEST(FormatStoreTest, RejectsPathsThatAreNotUtf8) {
  const std::string bad = "/tmp/\xFF";
  // The bad path takes each place in turn, once behind a good stack entry, so that checking only
  // the first would not pass. The bytes ED A0 80 would decode to U+D800, and C0 AF to 0x2F, a
  // slash that must be written as one byte.
  const std::vector<RavoStore> stores = {
      store_of({{"a", bad}}),
      store_of({}, bad),
      store_of({}, std::nullopt, {"/ok", bad}),
      store_of({{"a", "/ok"}}, "/ok", {"\xED\xA0\x80"}),  // a surrogate
      store_of({}, "\xC0\xAF"),                           // an overlong
  };
  const std::string expected =
      R"(Error("path contains invalid UTF-8 characters", line: 0, column: 0))";
  for (std::size_t i = 0; i < stores.size(); ++i) {
    SCOPED_TRACE(i);
    const auto compact = format_store_compact(stores[i]);
    // The assertion ends the test here, since error() may not be called on a result that holds a
    // value.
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
  // A view made from a literal ends at the first zero byte, so this list cannot hold one; a zero
  // can still come from the numeric kinds below. The space after \x7F also ends that escape.
  static constexpr std::string_view k_tricky = "\"\\/\b\f\n\r\t\x01\x1F\x7F u";
  std::uniform_int_distribution<std::size_t> length_of(0, max_length);
  std::uniform_int_distribution<int> kind_of(0, 3);
  std::uniform_int_distribution<std::uint32_t> code_of(0, 0x10FFFF);
  std::uniform_int_distribution<std::size_t> tricky_of(0, k_tricky.size() - 1);
  std::string out;
  // The length counts characters, not bytes: 40 characters can take up to 160 bytes of UTF-8.
  const std::size_t length = length_of(rng);
  for (std::size_t i = 0; i < length; ++i) {
    const int kind = kind_of(rng);
    if (kind == 0) {
      out.push_back(k_tricky[tricky_of(rng)]);
      continue;
    }
    // A draw from the whole range falls below 0x10000 only about once in 17 times. The masks make
    // ASCII and the two- and three-byte forms common enough to be tested.
    std::uint32_t code = code_of(rng);
    if (kind == 1) {
      code &= 0x7F;
    } else if (kind == 2) {
      code &= 0xFFFF;
    }
    // Surrogates have no UTF-8 form and the writers would reject them. The check has to follow the
    // masks, which can produce one: 0x1D800 & 0xFFFF is 0xD800.
    if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    append_utf8(out, static_cast<char32_t>(code));
  }
  return out;
}

TEST(FormatStoreTest, RandomStoresRoundTrip) {
  // The fixed seed makes a failing round repeatable with the same build.
  std::mt19937 rng(20240601);
  std::uniform_int_distribution<int> count_of(0, 12);
  std::uniform_int_distribution<int> mark_kind(0, 2);
  for (int round = 0; round < 300; ++round) {
    RavoStore store;
    for (int i = count_of(rng); i > 0; --i) {
      // Names can repeat, above all the empty one, which has a 1 in 13 chance for each draw. A
      // repeat replaces the earlier path, so the store may hold fewer entries than were drawn.
      store.locations.insert_or_assign(random_text(rng, 12), random_text(rng, 40));
    }
    // Kind 0 leaves the mark unset. The empty mark has a kind of its own because a random text is
    // rarely empty, and mixing up unset and empty is the likely mistake.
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
    EXPECT_TRUE(is_utf8(compact));
    EXPECT_TRUE(same_store(parsed(compact), store)) << compact;
    EXPECT_TRUE(same_store(parsed(pretty), store)) << pretty;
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
    const RavoStore copy = store;
    EXPECT_EQ(format_store_compact(store).value(), format_store_compact(copy).value());
    // Once the table changes, the text read is out of date.
    store.locations.insert_or_assign("new", "/new");
    // The expected store grows out of the copy, so it owes nothing to the text that was read. The
    // comparison goes through parsing because the two tables may order their entries differently.
    RavoStore changed = copy;
    changed.locations.insert_or_assign("new", "/new");
    EXPECT_TRUE(same_store(parsed(format_store_compact(store).value()), changed));
    // The entries are now those of the start again, and the written text must show no trace of the
    // one that came and went.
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
    // Parsing lets these bytes through, so the error can only come from the writers. FF never
    // occurs in UTF-8, and C3 needs a continuation byte but meets the closing quote. The second
    // text also has an escaped name next to the bad path.
    const RavoStore store = parsed(text);
    ASSERT_EQ(store.locations.size(), 1u);
    const JsonError invalid{"path contains invalid UTF-8 characters"};
    EXPECT_EQ(describe(format_store_compact(store).error()), describe(invalid));
    EXPECT_EQ(describe(format_store_pretty(store).error()), describe(invalid));
  }
}

TEST(FormatStoreTest, StreamedCompactTextIsTheWholeTextInPieces) {
  for (const std::size_t count : {std::size_t{0}, std::size_t{3}, std::size_t{30'000}}) {
    SCOPED_TRACE(count);
    const RavoStore store = large_store(count);
    // Each piece is copied, so that its size and the joined text can be checked after the writer
    // has returned, however long the viewed bytes live.
    std::vector<std::string> pieces;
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
    EXPECT_EQ(joined, format_store_compact(store).value());
    // Checks both directions: the two small stores must come in one piece, and the large one must
    // really be split, or the size limit above would prove nothing.
    EXPECT_EQ(pieces.size() > 1, count == 30'000);
  }
}

TEST(FormatStoreTest, StreamedWriterRejectsPathsThatAreNotUtf8) {
  // The stack is written last, so the bad path turns up when earlier pieces may already have been
  // handed on. The returned result must still report it, with the same error as the whole-text
  // writer.
  RavoStore store = large_store(30'000);
  store.stack.push_back("/bad\xFF");
  const auto whole = format_store_compact(store);
  const auto streamed = write_store_compact(store, [](std::string_view) {});
  ASSERT_FALSE(whole.has_value());
  ASSERT_FALSE(streamed.has_value());
  EXPECT_EQ(describe(streamed.error()), describe(whole.error()));
}

}  // namespace
}  // namespace ravo
