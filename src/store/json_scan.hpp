// The scan for the bytes that end a plain run inside a JSON string, shared by the store's reader
// and writer: 16 bytes at a time where SSE2 is available.
#pragma once

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ravo::json {

// Bytes that end a plain run inside a JSON string: the quote, the backslash and the controls.
inline constexpr bool is_string_special(unsigned char byte) {
  return byte == '"' || byte == '\\' || byte < 0x20;
}

#if defined(__SSE2__)
// Bit k set where byte k of `chunk` ends a plain run.
inline unsigned special_mask(__m128i chunk) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  // An unsigned byte is a control exactly when min(byte, 0x1F) leaves it unchanged.
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(chunk, last_control), chunk);
  const __m128i hits = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)), control);
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

#endif

// Offset of the first byte at or after `from` that ends a plain run, or the size of `text`.
inline std::size_t find_string_special(std::string_view text, std::size_t from) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t i = from;
#if defined(__SSE2__)
  while (i + 16 <= size) {
    const unsigned mask = special_mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)));
    if (mask != 0) {
      return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    i += 16;
  }
#endif
  while (i < size && !is_string_special(static_cast<unsigned char>(data[i]))) {
    ++i;
  }
  return i;
}

}  // namespace ravo::json
