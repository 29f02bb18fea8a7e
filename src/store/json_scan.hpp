// The scan for the bytes that end a plain run inside a JSON string, shared by the store's reader
// and writer: 16 bytes at a time where SSE2 is available.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// find_string_special that also notes in `high` (set, never cleared) whether the plain run
// before the byte it finds holds a byte above ASCII, which only then needs a check as UTF-8.
inline std::size_t find_string_special(std::string_view text, std::size_t from, bool& high) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t i = from;
#if defined(__SSE2__)
  while (i + 16 <= size) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const unsigned mask = special_mask(chunk);
    // The top bit of each byte: set exactly for the bytes above ASCII.
    const auto above_ascii = static_cast<unsigned>(_mm_movemask_epi8(chunk));
    if (mask != 0) {
      const auto at = static_cast<unsigned>(__builtin_ctz(mask));
      high = high || (above_ascii & ((1u << at) - 1)) != 0;
      return i + at;
    }
    high = high || above_ascii != 0;
    i += 16;
  }
#endif
  for (; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    if (is_string_special(byte)) {
      break;
    }
    high = high || byte >= 0x80;
  }
  return i;
}

// The quotes of one text, found from the places where strings start: the quotes and the bytes
// that a plain string of ASCII never holds (a backslash, a control, a byte above ASCII) are found
// 64 at a time and kept as bit masks, so that finding the end of each short string of a run of
// them costs a shift and a count while they lie in the same 64 bytes.
class QuoteScanner {
 public:
  explicit QuoteScanner(std::string_view text) : m_text(text) {}

  // The offset of the first quote at or after `from`, or the size of the text; sets `unusual`
  // (never clears it) when a byte before it is a backslash, a control or above ASCII, after
  // which find_string_special tells where the plain run really ends.
  [[gnu::always_inline]] std::size_t next_quote(std::size_t from, bool& unusual) {
    for (;;) {
      if (from - m_base >= 64) {
        if (from >= m_text.size()) {
          return m_text.size();
        }
        load(from);
      }
      const std::size_t skip = from - m_base;
      const std::uint64_t quotes = m_quotes >> skip;
      const std::uint64_t others = m_unusual >> skip;
      if (quotes != 0) {
        const auto at = static_cast<unsigned>(__builtin_ctzll(quotes));
        // The bits below the quote: those of the bytes before it.
        unusual = unusual || (others & ((quotes & -quotes) - 1)) != 0;
        return from + at;
      }
      unusual = unusual || others != 0;
      from = m_base + 64;
    }
  }

 private:
  // The two masks of 64 bytes.
  struct Masks {
    std::uint64_t quotes;
    std::uint64_t unusual;
  };

  // Takes the masks of the 64 bytes from `at`. Nothing of the scanner's own is handed to
  // another function, so that it can stay in registers while the caller loops.
  void load(std::size_t at) {
    m_base = at;
    const Masks masks =
        m_text.size() - at < 64 ? masks_of_last(m_text.substr(at)) : masks_of(m_text.data() + at);
    m_quotes = masks.quotes;
    m_unusual = masks.unusual;
  }

  // The masks of the last bytes of a text, `rest`, fewer than 64; none lie beyond its end.
  [[gnu::noinline, gnu::cold]] static Masks masks_of_last(std::string_view rest) {
    std::array<char, 64> padded{};
    padded.fill(' ');
    std::memcpy(padded.data(), rest.data(), rest.size());
    return masks_of(padded.data());
  }

  // The masks of the 64 bytes at `bytes`.
  static Masks masks_of(const char* bytes) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    // Compared as signed bytes, those above ASCII are negative, so one comparison finds them and
    // the controls.
    const __m128i space = _mm_set1_epi8(' ');
    Masks masks{0, 0};
    for (std::size_t k = 0; k < 4; ++k) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
      const __m128i odd =
          _mm_or_si128(_mm_cmplt_epi8(chunk, space), _mm_cmpeq_epi8(chunk, backslash));
      masks.quotes |=
          std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, quote)))}
          << (16 * k);
      masks.unusual |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(odd))} << (16 * k);
    }
    return masks;
#else
    Masks masks{0, 0};
    for (unsigned k = 0; k < 64; ++k) {
      const auto byte = static_cast<unsigned char>(bytes[k]);
      masks.quotes |= std::uint64_t{byte == '"'} << k;
      masks.unusual |= std::uint64_t{byte == '\\' || byte < 0x20 || byte >= 0x80} << k;
    }
    return masks;
#endif
  }

  std::string_view m_text;
  // Where the masks start; far from any offset while none are taken, so that the first call
  // takes them.
  std::size_t m_base = SIZE_MAX / 2;
  std::uint64_t m_quotes = 0;
  std::uint64_t m_unusual = 0;
};

}  // namespace ravo::json
