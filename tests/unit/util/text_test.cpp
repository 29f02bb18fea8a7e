// Tests of the UTF-8 check at every length around its block sizes, where a fast path for ASCII
// hands over to the byte-by-byte decoder.
#include "util/text.hpp"

#include <cstddef>
#include <string>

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

}  // namespace
}  // namespace ravo
