/*
 * Decodes, checks, counts and escapes UTF-8, and builds strings from patterns and lists.
 * decode_utf8 is the base: it returns a code point, or none for an invalid sequence, with a length
 * of at least 1, so loops that advance by that length come to an end. utf8_valid_prefix puts a
 * fast path for ASCII in front of it and serves is_utf8 and the one-argument plain. The functions
 * for terminals and quoted decode step by step and differ in how they treat control characters and
 * broken bytes.
 */
#include "util/text.hpp"

#include "util/char_class.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace ravo {

// Values replace the {} pairs from left to right and are not searched for {} themselves. A pair
// left without a value stays as it is, and surplus values are ignored: "{} of {}" with the single
// value "3" gives "3 of {}".
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(pattern.size() + 64);
  const auto* next = values.begin();
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' &&
        next != values.end()) {
      out.append(*next++);
      i += 2;
    } else {
      out.push_back(pattern[i]);
      ++i;
    }
  }
  return out;
}

// `bytes` must not be empty, as the first byte is read unchecked. For E2 82 AC the lead leaves cp
// = 2 and need = 2; the next bytes add six bits each, giving 0x82 and then 0x20AC, with length 3.
Utf8Step decode_utf8(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    return {lead, 1};
  }
  std::size_t need = 0;
  char32_t cp = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  // C0 and C1 could only start overlong forms, so they fall through to the invalid case with stray
  // continuation bytes and leads above F4.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0Fu;
    if (lead == 0xE0) {
      lower = 0xA0;  // no overlong forms
    } else if (lead == 0xED) {
      upper = 0x9F;  // no surrogates
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07u;
    if (lead == 0xF0) {
      // A second byte below 0x90 would encode a value under 0x10000, which fits in three bytes.
      lower = 0x90;
    } else if (lead == 0xF4) {
      upper = 0x8F;  // nothing above U+10FFFF
    }
  } else {
    return {std::nullopt, 1};
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (i >= bytes.size()) {
      return {std::nullopt, i};
    }
    const unsigned char b = byte(i);
    if (b < lower || b > upper) {
      // The offending byte is not counted, so the caller decodes it afresh as a possible lead: E2
      // 41 gives an invalid step of length 1, then the letter A.
      return {std::nullopt, i};
    }
    // The narrowed range applies to the second byte only.
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  return {cp, need + 1};
}

// Unlike resize, this does not zero the added bytes; the caller has to write them before reading
// them.
void grow_unfilled(std::string& text, std::size_t size) {
  text.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
}

// The result is the offset of the first invalid sequence, or the full size. It falls on a
// character boundary, and a character cut off at the end counts as invalid.
std::size_t utf8_valid_prefix(std::string_view bytes) {
  // ASCII is nearly all of any real store, so runs of it are passed over 64 bytes at a time,
  // then 16.
  constexpr std::uint64_t k_high_bits = 0x8080808080808080ull;
  std::size_t i = 0;
  while (i < bytes.size()) {
    while (bytes.size() - i >= 8 * sizeof(std::uint64_t)) {
      std::array<std::uint64_t, 8> words{};
      // Copying avoids a misaligned read. Byte order does not matter, since the mask tests the top
      // bit of every byte.
      std::memcpy(words.data(), bytes.data() + i, sizeof words);
      std::uint64_t any = 0;
      for (const std::uint64_t word : words) {
        any |= word;
      }
      if ((any & k_high_bits) != 0) {
        // Some byte in this block is not ASCII; the smaller steps below find out where.
        break;
      }
      i += sizeof words;
    }
    // The block loop may have consumed everything, and the code below reads bytes[i].
    if (i == bytes.size()) {
      break;
    }
    if (bytes.size() - i >= 2 * sizeof(std::uint64_t)) {
      std::array<std::uint64_t, 2> words{};
      std::memcpy(words.data(), bytes.data() + i, sizeof words);
      if (((words[0] | words[1]) & k_high_bits) == 0) {
        i += sizeof words;
        continue;
      }
    }
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Step step = decode_utf8(bytes.substr(i));
    if (!step.code_point) {
      return i;
    }
    i += step.length;
  }
  return i;
}

std::string join(const std::vector<std::string_view>& items, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      joined += separator;
    }
    joined += items[i];
  }
  return joined;
}

bool is_utf8(std::string_view bytes) {
  return utf8_valid_prefix(bytes) == bytes.size();
}

// `code_point` is not checked, so surrogates would be encoded like other values. U+20AC takes the
// three-byte branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

std::string plain(std::string_view bytes) {
  const std::size_t valid = utf8_valid_prefix(bytes);
  if (valid == bytes.size()) {
    return std::string(bytes);
  }
  // The prefix is known to be valid and is copied whole; decoding starts at the first broken
  // sequence, and each invalid step becomes one U+FFFD.
  std::string out(bytes.substr(0, valid));
  std::size_t i = valid;
  while (i < bytes.size()) {
    const Utf8Step step = decode_utf8(bytes.substr(i));
    if (step.code_point) {
      out.append(bytes.substr(i, step.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += step.length;
  }
  return out;
}

namespace {

constexpr std::array<char, 16> k_hex_lower{'0', '1', '2', '3', '4', '5', '6', '7',
                                           '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
constexpr std::array<char, 16> k_hex_upper{'0', '1', '2', '3', '4', '5', '6', '7',
                                           '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

// Appends \u{hex} for `code_point`: lowercase, without leading zeros.
void append_code_escape(std::string& out, char32_t code_point) {
  out += "\\u{";
  bool started = false;
  for (int shift = 20; shift >= 0; shift -= 4) {
    const auto digit = (code_point >> shift) & 0xF;
    if (digit != 0 || started || shift == 0) {
      out.push_back(k_hex_lower[digit]);
      started = true;
    }
  }
  out.push_back('}');
}

// True when `bytes` need nothing done to them on a terminal: printable ASCII only, checked
// without decoding.
bool is_plain_ascii(std::string_view bytes) {
  // Tab, newline and DEL fail this test and leave the decision to the decoding loops; empty text
  // passes.
  return std::all_of(bytes.begin(), bytes.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x20 && b < 0x7F;
  });
}

}  // namespace

std::string plain(std::string_view bytes, Display display) {
  // Verbatim text still has its invalid sequences replaced; only the escaping of control
  // characters is skipped.
  if (display == Display::verbatim || is_plain_ascii(bytes)) {
    return plain(bytes);
  }
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Utf8Step step = decode_utf8(bytes.substr(i));
    if (!step.code_point) {
      out.append("\xEF\xBF\xBD");
    } else if (is_terminal_control(*step.code_point)) {
      append_code_escape(out, *step.code_point);
    } else {
      out.append(bytes.substr(i, step.length));
    }
    i += step.length;
  }
  return out;
}

// True exactly when plain for a terminal would return `bytes` unchanged, so invalid UTF-8 gives
// false.
bool is_terminal_safe(std::string_view bytes) {
  if (is_plain_ascii(bytes)) {
    return true;
  }
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Utf8Step step = decode_utf8(bytes.substr(i));
    if (!step.code_point || is_terminal_control(*step.code_point)) {
      return false;
    }
    i += step.length;
  }
  return true;
}

// Invalid sequences are passed over, so this is not the opposite of is_terminal_safe: a lone FF
// gives false from both.
bool has_terminal_control(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Utf8Step step = decode_utf8(bytes.substr(i));
    if (step.code_point && is_terminal_control(*step.code_point)) {
      return true;
    }
    i += step.length;
  }
  return false;
}

std::string quoted(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Utf8Step step = decode_utf8(bytes.substr(i));
    if (!step.code_point) {
      for (std::size_t k = 0; k < step.length; ++k) {
        const auto b = static_cast<unsigned char>(bytes[i + k]);
        out += "\\x";
        out.push_back(k_hex_upper[b >> 4]);
        out.push_back(k_hex_upper[b & 0xF]);
      }
      i += step.length;
      continue;
    }
    const char32_t cp = *step.code_point;
    switch (cp) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (is_non_printable(cp)) {
          append_code_escape(out, cp);
        } else {
          out.append(bytes.substr(i, step.length));
        }
        break;
    }
    i += step.length;
  }
  out.push_back('"');
  return out;
}

// Counts code points, not bytes or columns: C3 A9 is one, and a combining mark counts separately.
// An invalid sequence counts as one, matching the single U+FFFD that plain puts in its place.
std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    i += decode_utf8(text.substr(i)).length;
    ++count;
  }
  return count;
}

}  // namespace ravo
