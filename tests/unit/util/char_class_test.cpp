// Tests of the character classes against code points whose Unicode 15.0 properties are known,
// spread over all planes, and of the lookup at every edge of the generated table.
#include "util/char_class.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace ravo {
namespace {

constexpr CharClass P = CharClass::printable;
constexpr CharClass I = CharClass::invisible;
constexpr CharClass C = CharClass::control;

struct Point {
  char32_t code_point;
  CharClass expected;
};

TEST(CharClassTest, KnownCodePoints) {
  // clang-format off
  const std::vector<Point> points = {
      // ASCII, DEL and C1 (answered without the table), and Latin-1.
      {0x00, C}, {0x09, C}, {0x1F, C}, {0x20, P}, {0x41, P}, {0x7E, P}, {0x7F, C}, {0x80, C},
      {0x9B, C}, {0x9F, C}, {0xA0, I}, {0xA1, P}, {0xA8, P}, {0xA9, P}, {0xAD, C}, {0xB4, P},
      {0xE5, P}, {0xE9, P}, {0xFF, P},
      // Combining marks (Mn, Me) and the edges of their blocks; an unassigned point in Greek.
      {0x300, I}, {0x301, I}, {0x36F, I}, {0x370, P}, {0x378, I}, {0x483, I}, {0x488, I},
      {0x1AB0, I}, {0x1DFF, I}, {0x20D0, I}, {0x20F0, I}, {0x20F1, I},
      // Arabic: a prepended concatenation mark (a format character that shows as a sign), the
      // letter mark (a bidirectional control), a letter.
      {0x600, I}, {0x61C, C}, {0x627, P},
      // A spacing mark (Devanagari I) is printable unless it has Grapheme_Extend (Bengali AA);
      // a nonspacing mark never is.
      {0x93F, P}, {0x941, I}, {0x9BE, I},
      // Spaces other than U+0020, zero-width and joiner characters, separators: the joiners
      // shape what they join, the rest shows as nothing.
      {0x1680, I}, {0x180E, C}, {0x2000, I}, {0x200A, I}, {0x200B, C}, {0x200C, I}, {0x200D, I},
      {0x2028, C}, {0x2029, C}, {0x202F, I}, {0x205F, I}, {0x3000, I},
      // Bidirectional controls, and the hidden format characters around them.
      {0x200E, C}, {0x200F, C}, {0x202A, C}, {0x202E, C}, {0x2060, C}, {0x2064, C}, {0x2065, I},
      {0x2066, C}, {0x2069, C}, {0x206A, C}, {0x206F, C},
      // CJK, Hangul, and the point after the last syllable.
      {0x3001, P}, {0x3099, I}, {0x4E00, P}, {0x65E5, P}, {0x672C, P}, {0x9FFF, P}, {0xAC00, P},
      {0xD7A3, P}, {0xD7A4, I},
      // Surrogates, private use, noncharacters, specials.
      {0xD800, I}, {0xDBFF, I}, {0xDC00, I}, {0xDFFF, I}, {0xE000, I}, {0xF8FF, I}, {0xF900, P},
      {0xFDCF, P}, {0xFDD0, I}, {0xFDEF, I}, {0xFDF0, P}, {0xFE00, I}, {0xFE0F, I}, {0xFE20, I},
      {0xFEFF, C}, {0xFF9E, I}, {0xFFF9, C}, {0xFFFB, C}, {0xFFFC, P}, {0xFFFD, P}, {0xFFFE, I},
      {0xFFFF, I},
      // Plane 1: letters, a gap, a combining mark, musical format characters, emoji.
      {0x10000, P}, {0x1000C, I}, {0x101FD, I}, {0x1D173, C}, {0x1D17A, C}, {0x1BFFF, I},
      {0x1F1E6, P}, {0x1F3FB, P}, {0x1F46A, P}, {0x1F600, P}, {0x1F680, P}, {0x1F9D1, P},
      {0x2764, P},
      // Planes 2 and 3: the ideograph extensions up to Extension H, new in Unicode 15.0.
      {0x20000, P}, {0x2A6DF, P}, {0x2A6E0, I}, {0x30000, P}, {0x3134A, P}, {0x31350, P},
      {0x323AF, P}, {0x323B0, I},
      // Plane 14: tags and variation selectors; planes 15 and 16: private use.
      {0xE0000, I}, {0xE0001, C}, {0xE0020, C}, {0xE007F, C}, {0xE0100, I}, {0xE01EF, I},
      {0xE01F0, I}, {0xF0000, I}, {0xFFFFD, I}, {0x100000, I}, {0x10FFFD, I},
      // Beyond the last code point.
      {0x110000, I}, {0x7FFFFFFF, I},
  };
  // clang-format on
  for (const Point& point : points) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << std::uppercase
                                    << static_cast<std::uint32_t>(point.code_point));
    EXPECT_EQ(char_class(point.code_point), point.expected);
  }
}

TEST(CharClassTest, WholeRangesOverThePlanes) {
  // The last two code points of every plane are noncharacters, as are U+FDD0..U+FDEF.
  for (char32_t plane = 0; plane <= 0x10; ++plane) {
    EXPECT_EQ(char_class((plane << 16) | 0xFFFE), I) << static_cast<std::uint32_t>(plane);
    EXPECT_EQ(char_class((plane << 16) | 0xFFFF), I) << static_cast<std::uint32_t>(plane);
  }
  for (char32_t cp = 0xFDD0; cp <= 0xFDEF; ++cp) {
    EXPECT_EQ(char_class(cp), I) << std::hex << static_cast<std::uint32_t>(cp);
  }
  // Planes 4 to 13 are unassigned throughout; CJK Unified Ideographs and Hangul syllables are
  // printable throughout.
  for (char32_t cp = 0x40000; cp < 0xE0000; cp += 0x1003) {
    EXPECT_EQ(char_class(cp), I) << std::hex << static_cast<std::uint32_t>(cp);
  }
  for (char32_t cp = 0x4E00; cp <= 0x9FFF; cp += 97) {
    EXPECT_EQ(char_class(cp), P) << std::hex << static_cast<std::uint32_t>(cp);
  }
  for (char32_t cp = 0xAC00; cp <= 0xD7A3; cp += 89) {
    EXPECT_EQ(char_class(cp), P) << std::hex << static_cast<std::uint32_t>(cp);
  }
}

TEST(CharClassTest, TableRunsAreSortedAndLookedUpAtTheirEdges) {
  const auto runs = char_class_runs();
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.front() >> 2, 0u);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const char32_t start = runs[i] >> 2;
    const auto expected = static_cast<CharClass>(runs[i] & 3u);
    ASSERT_LE(runs[i] & 3u, 2u);
    ASSERT_LT(start, 0x110000u);
    if (i > 0) {
      // Strictly increasing, and a new run only where the class changes.
      ASSERT_GT(start, runs[i - 1] >> 2);
      ASSERT_NE(runs[i] & 3u, runs[i - 1] & 3u) << std::hex << static_cast<std::uint32_t>(start);
      EXPECT_EQ(char_class(start - 1), static_cast<CharClass>(runs[i - 1] & 3u))
          << std::hex << static_cast<std::uint32_t>(start - 1);
    }
    EXPECT_EQ(char_class(start), expected) << std::hex << static_cast<std::uint32_t>(start);
  }
}

}  // namespace
}  // namespace ravo
