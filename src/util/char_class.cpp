// char_class: ASCII and C1 directly, everything else by a binary search of the generated runs.
#include "util/char_class.hpp"

#include <algorithm>

namespace ravo {

CharClass char_class(char32_t code_point) {
  if (code_point < 0x7F) {
    return code_point < 0x20 ? CharClass::control : CharClass::printable;
  }
  if (code_point <= 0x9F) {
    return CharClass::control;
  }
  if (code_point > 0x10FFFF) {
    return CharClass::invisible;
  }
  const std::span<const std::uint32_t> runs = char_class_runs();
  // The last run that starts at or before the code point; a key with both class bits set sorts
  // after every entry of that code point.
  const std::uint32_t key = (static_cast<std::uint32_t>(code_point) << 2) | 3u;
  const auto after = std::upper_bound(runs.begin(), runs.end(), key);
  return static_cast<CharClass>(*(after - 1) & 3u);
}

}  // namespace ravo
