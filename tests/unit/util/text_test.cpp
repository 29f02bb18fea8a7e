// Tests of the UTF-8 check at every length around its block sizes, where a fast path for ASCII
// hands over to the byte-by-byte decoder, and of plain text as a terminal gets it.
#include "util/text.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace ravo {
namespace {

TEST(Utf8ValidPrefixTest, BadBytesAreFoundAtEveryPlaceAndLength) {
  for (std::size_t length = 0; length <= 200; ++length) {
    SCOPED_TRACE(length);
    const std::string ascii(length, 'a');
    EXPECT_EQ(utf8_valid_prefix(ascii), length);
    EXPECT_TRUE(is_utf8(ascii + "\xC3\xA9"));
    // A stray continuation byte, and a two-byte sequence cut short at the end.
    EXPECT_EQ(utf8_valid_prefix(ascii + "\x80" + ascii), length);
    EXPECT_EQ(utf8_valid_prefix(ascii + "\xC3"), length);
    for (std::size_t at = 0; at < length; at += 7) {
      std::string broken = ascii;
      broken[at] = '\xFF';
      EXPECT_EQ(utf8_valid_prefix(broken), at);
    }
  }
}

TEST(PlainForTerminalTest, ControlsAreEscapedAndNothingElse) {
  struct Case {
    std::string_view name;
    std::string bytes;
    std::string terminal;  // what a terminal gets; a file or pipe gets plain(bytes)
  };
  const std::vector<Case> cases = {
      {"printable ASCII", "/home/u/proj x", "/home/u/proj x"},
      {"empty", "", ""},
      {"clipboard write (OSC 52)",
       "a\x1b]52;c;aGk=\x07"
       "b",
       "a\\u{1b}]52;c;aGk=\\u{7}b"},
      {"title and screen clear", "\x1b]0;t\x1b\\\x1b[2J", "\\u{1b}]0;t\\u{1b}\\\\u{1b}[2J"},
      {"tab, line feed, carriage return, DEL", "a\tb\nc\rd\x7f", "a\\u{9}b\\u{a}c\\u{d}d\\u{7f}"},
      {"C1 CSI (U+009B) and NEL (U+0085)", "x\u009b2Jy\u0085", "x\\u{9b}2Jy\\u{85}"},
      {"bidirectional controls", "a\u202Eb\u2066c\u2069\u200F\u061C",
       "a\\u{202e}b\\u{2066}c\\u{2069}\\u{200f}\\u{61c}"},
      {"hidden format characters and separators", "z\u200Bb\uFEFF\U000E0041\u2028\u2029\u00AD",
       "z\\u{200b}b\\u{feff}\\u{e0041}\\u{2028}\\u{2029}\\u{ad}"},
      // Not printable, but shown on a terminal: left for the name's owner to see as typed.
      {"other non-printable", "e\u0301\u00A0\u200D\u200C\uFE0F\uE000\u0600",
       "e\u0301\u00A0\u200D\u200C\uFE0F\uE000\u0600"},
      {"printable non-ASCII", "caf\u00E9 \u65E5\u672C \U0001F680",
       "caf\u00E9 \u65E5\u672C \U0001F680"},
      {"invalid bytes", "a\xFF\x1b\xC3", "a\uFFFD\\u{1b}\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plain(c.bytes, Display::terminal), c.terminal);
    EXPECT_EQ(plain(c.bytes, Display::verbatim), plain(c.bytes));
    // The checks that pick the fast paths agree with what the escaping does.
    EXPECT_EQ(is_terminal_safe(c.bytes), c.terminal == c.bytes);
    EXPECT_EQ(has_terminal_control(c.bytes), c.terminal.find("\\u{") != std::string::npos);
  }
}

}  // namespace
}  // namespace ravo
