// RavoStore to and from JSON text: a one-pass reader straight into the record, and the compact and
// pretty writers.
#include "store/store_json.hpp"

#include "util/text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ravo {
namespace {

// ---------------------------------------------------------------------------------------------
// Shared by reader and writers
// ---------------------------------------------------------------------------------------------

// Bytes that end a plain run inside a JSON string: the quote, the backslash and the controls.
constexpr bool is_string_special(unsigned char byte) {
  return byte == '"' || byte == '\\' || byte < 0x20;
}

#if defined(__SSE2__)
// Bit k set where byte k of `chunk` ends a plain run.
unsigned special_mask(__m128i chunk) {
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
std::size_t find_string_special(std::string_view text, std::size_t from) {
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

// ---------------------------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------------------------

constexpr std::string_view k_eof_value = "EOF while parsing a value";
constexpr std::string_view k_eof_object = "EOF while parsing an object";
constexpr std::string_view k_eof_list = "EOF while parsing a list";
constexpr std::string_view k_eof_string = "EOF while parsing a string";
constexpr std::string_view k_key_must_be_string = "key must be a string";
constexpr std::string_view k_expected_colon = "expected `:`";
constexpr std::string_view k_expected_object_comma = "expected `,` or `}`";
constexpr std::string_view k_expected_list_comma = "expected `,` or `]`";
constexpr std::string_view k_trailing_comma = "trailing comma";
constexpr std::string_view k_trailing_characters = "trailing characters";
constexpr std::string_view k_expected_value = "expected value";
constexpr std::string_view k_expected_ident = "expected ident";
constexpr std::string_view k_invalid_number = "invalid number";
constexpr std::string_view k_number_out_of_range = "number out of range";
constexpr std::string_view k_invalid_escape = "invalid escape";
constexpr std::string_view k_control_character =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view k_lone_surrogate = "lone leading surrogate in hex escape";
constexpr std::string_view k_unexpected_end_of_hex = "unexpected end of hex escape";

// What peek_token gives when the text has ended.
constexpr int k_end_of_text = -1;

// Guess of the text one location takes ("name":"/some/path",), used only to size the table.
constexpr std::size_t k_bytes_per_location_guess = 48;

// The reading state: the text, the offset of the next unread byte and the first error.
struct Reader {
  std::string_view text;
  std::size_t pos = 0;
  std::string scratch;  // decoded strings with escapes, and strings shown in messages
  JsonError error;
};

// What follows inside an object or array that the record reads.
enum class Next { item, close, failed };

// The record's own members.
enum class Field { locations, mark, stack, other };

// Records `message` at byte offset `offset`, as a line counted from 1 and a column in bytes
// counted from 0; gives false.
[[gnu::cold]] bool fail_at(Reader& reader, std::size_t offset, std::string message) {
  const std::string_view before = reader.text.substr(0, offset);
  std::uint64_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = before.find('\n'); i != std::string_view::npos;
       i = before.find('\n', i + 1)) {
    ++line;
    line_start = i + 1;
  }
  reader.error = JsonError{std::move(message), line, offset - line_start};
  return false;
}

// An error just past the last byte consumed.
[[gnu::cold]] bool fail_here(Reader& reader, std::string_view message) {
  return fail_at(reader, reader.pos, std::string(message));
}

// An error just past the byte under the cursor, which has not been consumed.
[[gnu::cold]] bool fail_peek(Reader& reader, std::string_view message) {
  return fail_at(reader, std::min(reader.pos + 1, reader.text.size()), std::string(message));
}

// fail_peek for the steps through an object or array.
[[gnu::cold]] Next fail_next(Reader& reader, std::string_view message) {
  fail_peek(reader, message);
  return Next::failed;
}

// True for an ASCII digit (k_end_of_text is none).
constexpr bool is_digit(int byte) {
  return byte >= '0' && byte <= '9';
}

// The next byte after whitespace (which is consumed), or k_end_of_text.
int peek_token(Reader& reader) {
  const std::string_view text = reader.text;
  while (reader.pos < text.size()) {
    const char c = text[reader.pos];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
      return static_cast<unsigned char>(c);
    }
    ++reader.pos;
  }
  return k_end_of_text;
}

// The byte under the cursor without skipping anything, or k_end_of_text.
int peek_byte(const Reader& reader) {
  return reader.pos < reader.text.size() ? static_cast<unsigned char>(reader.text[reader.pos])
                                         : k_end_of_text;
}

// The value of a hexadecimal digit, or -1.
int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Reads the four characters after `\u`. All four are consumed before a bad one is reported.
bool read_hex4(Reader& reader, std::uint32_t& value) {
  if (reader.text.size() - reader.pos < 4) {
    reader.pos = reader.text.size();
    return fail_here(reader, k_eof_string);
  }
  value = 0;
  bool valid = true;
  for (std::size_t k = 0; k < 4; ++k) {
    const int digit = hex_digit_value(reader.text[reader.pos + k]);
    valid = valid && digit >= 0;
    value = (value << 4) | static_cast<std::uint32_t>(digit & 0xF);
  }
  reader.pos += 4;
  return valid || fail_here(reader, k_invalid_escape);
}

// Decodes a `\u` escape (the cursor is past the `u`), joining a surrogate pair into one character.
bool read_unicode_escape(Reader& reader, std::string& out) {
  std::uint32_t first = 0;
  if (!read_hex4(reader, first)) {
    return false;
  }
  if (first >= 0xDC00 && first <= 0xDFFF) {
    return fail_here(reader, k_lone_surrogate);
  }
  if (first < 0xD800 || first > 0xDBFF) {
    append_utf8(out, static_cast<char32_t>(first));
    return true;
  }
  for (const char expected : {'\\', 'u'}) {
    if (reader.pos >= reader.text.size()) {
      return fail_here(reader, k_eof_string);
    }
    if (reader.text[reader.pos++] != expected) {
      return fail_here(reader, k_unexpected_end_of_hex);
    }
  }
  std::uint32_t second = 0;
  if (!read_hex4(reader, second)) {
    return false;
  }
  if (second < 0xDC00 || second > 0xDFFF) {
    return fail_here(reader, k_lone_surrogate);
  }
  append_utf8(out, static_cast<char32_t>(0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00)));
  return true;
}

// Decodes one escape; the cursor is past the backslash.
bool read_escape(Reader& reader, std::string& out) {
  if (reader.pos >= reader.text.size()) {
    return fail_here(reader, k_eof_string);
  }
  switch (reader.text[reader.pos++]) {
    case '"':
      out.push_back('"');
      return true;
    case '\\':
      out.push_back('\\');
      return true;
    case '/':
      out.push_back('/');
      return true;
    case 'b':
      out.push_back('\b');
      return true;
    case 'f':
      out.push_back('\f');
      return true;
    case 'n':
      out.push_back('\n');
      return true;
    case 'r':
      out.push_back('\r');
      return true;
    case 't':
      out.push_back('\t');
      return true;
    case 'u':
      return read_unicode_escape(reader, out);
    default:
      return fail_here(reader, k_invalid_escape);
  }
}

// Appends the decoded string to `out`; the cursor is past the opening quote. Plain runs are
// copied in one piece straight from the text.
bool read_string(Reader& reader, std::string& out) {
  const std::string_view text = reader.text;
  std::size_t start = reader.pos;
  for (;;) {
    const std::size_t stop = find_string_special(text, start);
    if (stop == text.size()) {
      reader.pos = stop;
      return fail_here(reader, k_eof_string);
    }
    out.append(text.data() + start, stop - start);
    const char c = text[stop];
    reader.pos = stop + 1;
    if (c == '"') {
      return true;
    }
    if (c != '\\') {
      return fail_here(reader, k_control_character);
    }
    if (!read_escape(reader, out)) {
      return false;
    }
    start = reader.pos;
  }
}

// Reads a string (the cursor is past its opening quote): a view into the text when it has no
// escape, else into the scratch buffer.
bool read_string_view(Reader& reader, std::string_view& out) {
  const std::size_t start = reader.pos;
  const std::size_t stop = find_string_special(reader.text, start);
  if (stop < reader.text.size() && reader.text[stop] == '"') {
    out = reader.text.substr(start, stop - start);
    reader.pos = stop + 1;
    return true;
  }
  reader.scratch.clear();
  if (!read_string(reader, reader.scratch)) {
    return false;
  }
  out = reader.scratch;
  return true;
}

// Passes over a string without decoding it; the cursor is past the opening quote. Escapes must
// be well-formed, but surrogates need not pair up.
bool skip_string(Reader& reader) {
  const std::string_view text = reader.text;
  for (;;) {
    const std::size_t stop = find_string_special(text, reader.pos);
    if (stop == text.size()) {
      reader.pos = stop;
      return fail_here(reader, k_eof_string);
    }
    const char c = text[stop];
    reader.pos = stop + 1;
    if (c == '"') {
      return true;
    }
    if (c != '\\') {
      return fail_here(reader, k_control_character);
    }
    if (reader.pos >= text.size()) {
      return fail_here(reader, k_eof_string);
    }
    switch (text[reader.pos++]) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        break;
      case 'u': {
        std::uint32_t ignored = 0;
        if (!read_hex4(reader, ignored)) {
          return false;
        }
        break;
      }
      default:
        return fail_here(reader, k_invalid_escape);
    }
  }
}

// Consumes the rest of a keyword whose first letter is already consumed.
bool read_word_rest(Reader& reader, std::string_view rest) {
  for (const char expected : rest) {
    if (reader.pos >= reader.text.size()) {
      return fail_here(reader, k_eof_value);
    }
    if (reader.text[reader.pos++] != expected) {
      return fail_here(reader, k_expected_ident);
    }
  }
  return true;
}

// Passes over a number whose sign, if any, is already consumed.
bool skip_number(Reader& reader) {
  const std::string_view text = reader.text;
  // A missing digit at the end of the text is not consumed, so the error stays at the end.
  const int lead = peek_byte(reader);
  if (lead != k_end_of_text) {
    ++reader.pos;
  }
  if (lead == '0') {
    if (is_digit(peek_byte(reader))) {
      return fail_peek(reader, k_invalid_number);
    }
  } else if (lead >= '1' && lead <= '9') {
    while (is_digit(peek_byte(reader))) {
      ++reader.pos;
    }
  } else {
    return fail_here(reader, k_invalid_number);
  }
  if (peek_byte(reader) == '.') {
    ++reader.pos;
    const std::size_t digits_start = reader.pos;
    while (is_digit(peek_byte(reader))) {
      ++reader.pos;
    }
    if (reader.pos == digits_start) {
      return fail_peek(reader, k_invalid_number);
    }
  }
  if (peek_byte(reader) == 'e' || peek_byte(reader) == 'E') {
    ++reader.pos;
    if (peek_byte(reader) == '+' || peek_byte(reader) == '-') {
      ++reader.pos;
    }
    const int first = peek_byte(reader);
    if (first != k_end_of_text) {
      ++reader.pos;
    }
    if (!is_digit(first)) {
      return fail_here(reader, k_invalid_number);
    }
    while (reader.pos < text.size() && is_digit(text[reader.pos])) {
      ++reader.pos;
    }
  }
  return true;
}

// Passes over one well-formed value of any depth. Nesting is tracked in an explicit stack of
// open brackets, so no depth can exhaust the call stack.
bool skip_value(Reader& reader) {
  std::string open;  // '[' or '{' for each open container, innermost last
  for (;;) {
    const int c = peek_token(reader);
    bool opened = false;
    switch (c) {
      case k_end_of_text:
        return fail_peek(reader, k_eof_value);
      case 'n':
        ++reader.pos;
        if (!read_word_rest(reader, "ull")) {
          return false;
        }
        break;
      case 't':
        ++reader.pos;
        if (!read_word_rest(reader, "rue")) {
          return false;
        }
        break;
      case 'f':
        ++reader.pos;
        if (!read_word_rest(reader, "alse")) {
          return false;
        }
        break;
      case '-':
        ++reader.pos;
        if (!skip_number(reader)) {
          return false;
        }
        break;
      case '"':
        ++reader.pos;
        if (!skip_string(reader)) {
          return false;
        }
        break;
      case '[':
      case '{':
        ++reader.pos;
        open.push_back(static_cast<char>(c));
        opened = true;
        break;
      default:
        if (!is_digit(c)) {
          return fail_peek(reader, k_expected_value);
        }
        if (!skip_number(reader)) {
          return false;
        }
        break;
    }
    if (open.empty()) {
      return true;
    }
    // After a value a comma or the closer may follow; right after an opener only the closer.
    bool accept_comma = !opened;
    for (;;) {
      const int next = peek_token(reader);
      const char frame = open.back();
      if (next == ',' && accept_comma) {
        ++reader.pos;
        break;
      }
      if ((next == ']' && frame == '[') || (next == '}' && frame == '{')) {
        ++reader.pos;
        open.pop_back();
        if (open.empty()) {
          return true;
        }
        accept_comma = true;
        continue;
      }
      if (next == k_end_of_text) {
        return fail_peek(reader, frame == '[' ? k_eof_list : k_eof_object);
      }
      if (accept_comma) {
        return fail_peek(reader, frame == '[' ? k_expected_list_comma : k_expected_object_comma);
      }
      break;
    }
    if (open.back() == '{') {
      const int quote = peek_token(reader);
      if (quote == k_end_of_text) {
        return fail_peek(reader, k_eof_object);
      }
      if (quote != '"') {
        return fail_peek(reader, k_key_must_be_string);
      }
      ++reader.pos;
      if (!skip_string(reader)) {
        return false;
      }
      const int colon = peek_token(reader);
      if (colon == k_end_of_text) {
        return fail_peek(reader, k_eof_object);
      }
      if (colon != ':') {
        return fail_peek(reader, k_expected_colon);
      }
      ++reader.pos;
    }
  }
}

// `value` in the shortest digits that read back the same: fixed notation with at least one
// fractional digit when the decimal exponent is in [-5, 16), else scientific with a signed
// exponent.
std::string format_float(double value) {
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::scientific);
  const std::string_view sci(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
  const std::size_t e_at = sci.find('e');
  const bool negative = sci.front() == '-';
  std::string digits;
  for (const char c : sci.substr(0, e_at)) {
    if (is_digit(c)) {
      digits.push_back(c);
    }
  }
  int exponent = 0;
  const std::string_view exponent_text = sci.substr(e_at + 1);
  std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                  exponent_text.data() + exponent_text.size(), exponent);

  std::string out = negative ? "-" : "";
  const auto digit_count = static_cast<int>(digits.size());
  if (exponent < -5 || exponent >= 16) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    out += std::to_string(exponent < 0 ? -exponent : exponent);
  } else if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else if (digit_count <= exponent + 1) {
    // The exponent is 0 to 15 in this branch and the next, so the sizes below are exact.
    out += digits;
    out.append(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
    out += ".0";
  } else {
    const std::size_t whole_digits = static_cast<std::size_t>(exponent) + 1;
    out.append(digits, 0, whole_digits);
    out.push_back('.');
    out.append(digits, whole_digits);
  }
  return out;
}

// True when a literal that from_chars found out of range is too large rather than too small.
// Such a value is at least 1e308 or below 1e-323, so the sign of its decimal magnitude decides.
bool literal_overflows(std::string_view literal) {
  const std::size_t e_at = literal.find_first_of("eE");
  const std::string_view mantissa = literal.substr(0, e_at);
  std::int64_t magnitude = 0;
  const std::size_t point = mantissa.find('.');
  const std::size_t first_nonzero = mantissa.find_first_of("123456789");
  if (first_nonzero == std::string_view::npos) {
    return false;
  }
  const std::size_t integer_end = point == std::string_view::npos ? mantissa.size() : point;
  if (first_nonzero < integer_end) {
    magnitude = static_cast<std::int64_t>(integer_end - first_nonzero);
  } else {
    magnitude = -static_cast<std::int64_t>(first_nonzero - point - 1);
  }
  if (e_at != std::string_view::npos) {
    std::string_view exponent = literal.substr(e_at + 1);
    const bool exponent_negative = exponent.front() == '-';
    if (exponent.front() == '+' || exponent.front() == '-') {
      exponent.remove_prefix(1);
    }
    std::int64_t value = 0;
    for (const char c : exponent) {
      value = std::min<std::int64_t>(value * 10 + (c - '0'), std::int64_t{1} << 40);
    }
    magnitude += exponent_negative ? -value : value;
  }
  return magnitude > 0;
}

// Reads a number for an invalid-type message and gives how it is shown there.
bool read_number_shown(Reader& reader, std::string& shown) {
  const std::string_view text = reader.text;
  const std::size_t start = reader.pos;
  const bool negative = text[reader.pos] == '-';
  if (negative) {
    ++reader.pos;
  }
  if (reader.pos >= text.size()) {
    return fail_here(reader, k_eof_value);
  }
  const char lead = text[reader.pos++];
  if (lead == '0') {
    if (is_digit(peek_byte(reader))) {
      return fail_peek(reader, k_invalid_number);
    }
  } else if (lead >= '1' && lead <= '9') {
    while (is_digit(peek_byte(reader))) {
      ++reader.pos;
    }
  } else {
    return fail_here(reader, k_invalid_number);
  }
  bool integral = true;
  if (peek_byte(reader) == '.') {
    ++reader.pos;
    integral = false;
    const std::size_t digits_start = reader.pos;
    while (is_digit(peek_byte(reader))) {
      ++reader.pos;
    }
    if (reader.pos == digits_start) {
      return fail_peek(reader, reader.pos < text.size() ? k_invalid_number : k_eof_value);
    }
  }
  if (peek_byte(reader) == 'e' || peek_byte(reader) == 'E') {
    const std::string_view mantissa = text.substr(start, reader.pos - start);
    const bool mantissa_zero = mantissa.find_first_of("123456789") == std::string_view::npos;
    ++reader.pos;
    integral = false;
    const int sign = peek_byte(reader);
    if (sign == '+' || sign == '-') {
      ++reader.pos;
    }
    if (reader.pos >= text.size()) {
      return fail_here(reader, k_eof_value);
    }
    const char first = text[reader.pos++];
    if (!is_digit(first)) {
      return fail_here(reader, k_invalid_number);
    }
    std::int64_t exponent = first - '0';
    while (is_digit(peek_byte(reader))) {
      exponent = exponent * 10 + (text[reader.pos] - '0');
      ++reader.pos;
      // An exponent past 32 bits is judged at the digit that makes it so.
      if (exponent > std::numeric_limits<std::int32_t>::max()) {
        if (!mantissa_zero && sign != '-') {
          return fail_here(reader, k_number_out_of_range);
        }
        while (is_digit(peek_byte(reader))) {
          ++reader.pos;
        }
        shown = "floating point `" + format_float(negative ? -0.0 : 0.0) + "`";
        return true;
      }
    }
  }
  const std::string_view literal = text.substr(start, reader.pos - start);
  if (integral) {
    const std::string_view digits = literal.substr(negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    const bool fits = parsed.ec == std::errc{} &&
                      (!negative || (magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)));
    if (fits) {
      shown = "integer `" + std::string(literal) + "`";
      return true;
    }
  }
  double value = 0;
  const auto parsed = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  if (parsed.ec == std::errc::result_out_of_range) {
    if (literal_overflows(literal)) {
      return fail_here(reader, k_number_out_of_range);
    }
    value = negative ? -0.0 : 0.0;
  }
  shown = "floating point `" + format_float(value) + "`";
  return true;
}

// Fails with the invalid-type error for the value under the cursor, which is read first (a
// bracket is not): its own syntax errors come first.
[[gnu::cold]] bool fail_invalid_type(Reader& reader, std::string_view expected) {
  std::string found;
  switch (peek_byte(reader)) {
    case 'n':
      ++reader.pos;
      if (!read_word_rest(reader, "ull")) {
        return false;
      }
      found = "null";
      break;
    case 't':
      ++reader.pos;
      if (!read_word_rest(reader, "rue")) {
        return false;
      }
      found = "boolean `true`";
      break;
    case 'f':
      ++reader.pos;
      if (!read_word_rest(reader, "alse")) {
        return false;
      }
      found = "boolean `false`";
      break;
    case '"':
      ++reader.pos;
      reader.scratch.clear();
      if (!read_string(reader, reader.scratch)) {
        return false;
      }
      found = "string " + quoted(reader.scratch);
      break;
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default:
      if (peek_byte(reader) != '-' && !is_digit(peek_byte(reader))) {
        return fail_peek(reader, k_expected_value);
      }
      if (!read_number_shown(reader, found)) {
        return false;
      }
      break;
  }
  return fail_here(reader, fill("invalid type: {}, expected {}", {found, expected}));
}

// Steps to the next member of an object that the record reads, past its name's opening quote.
Next next_member(Reader& reader, bool& first) {
  int c = peek_token(reader);
  if (c == '}') {
    return Next::close;
  }
  if (c == ',' && !first) {
    ++reader.pos;
    c = peek_token(reader);
    if (c == '}') {
      return fail_next(reader, k_trailing_comma);
    }
    if (c == k_end_of_text) {
      return fail_next(reader, k_eof_value);
    }
  } else if (c == k_end_of_text) {
    return fail_next(reader, k_eof_object);
  } else if (first) {
    first = false;
  } else {
    return fail_next(reader, k_expected_object_comma);
  }
  if (c != '"') {
    return fail_next(reader, k_key_must_be_string);
  }
  ++reader.pos;
  return Next::item;
}

// Steps to the next element of an array that the record reads.
Next next_element(Reader& reader, bool& first) {
  int c = peek_token(reader);
  if (c == k_end_of_text) {
    return fail_next(reader, k_eof_list);
  }
  if (c == ']') {
    return Next::close;
  }
  if (first) {
    first = false;
    return Next::item;
  }
  if (c != ',') {
    return fail_next(reader, k_expected_list_comma);
  }
  ++reader.pos;
  c = peek_token(reader);
  if (c == ']') {
    return fail_next(reader, k_trailing_comma);
  }
  if (c == k_end_of_text) {
    return fail_next(reader, k_eof_value);
  }
  return Next::item;
}

// Consumes the colon after a member name.
bool read_colon(Reader& reader) {
  const int c = peek_token(reader);
  if (c == ':') {
    ++reader.pos;
    return true;
  }
  return fail_peek(reader, c == k_end_of_text ? k_eof_object : k_expected_colon);
}

// Moves past the opening quote of a path string, or fails when the value is something else.
bool enter_path(Reader& reader) {
  const int c = peek_token(reader);
  if (c == '"') {
    ++reader.pos;
    return true;
  }
  if (c == k_end_of_text) {
    return fail_peek(reader, k_eof_value);
  }
  return fail_invalid_type(reader, "path string");
}

// Reads a path string into `out`.
bool read_path(Reader& reader, std::string& out) {
  return enter_path(reader) && read_string(reader, out);
}

// Reads a string (the cursor is past its opening quote) as bytes that `table` owns: a view of
// the text, which the table holds, when the string has no escape; else a decoded copy.
bool read_table_string(Reader& reader, LocationTable& table, std::string_view& out) {
  if (!read_string_view(reader, out)) {
    return false;
  }
  if (out.data() == reader.scratch.data()) {
    out = table.keep(out);
  }
  return true;
}

// Reads one member of the locations object when it stands in the text as the compact writer
// writes it: `"name":"path"`, after a comma unless it is the first, with no whitespace and no
// escape. Anything else leaves the cursor where it was, for the general way to read (and to
// report any error at the same place).
bool read_compact_entry(Reader& reader, bool first, std::string_view& name,
                        std::string_view& path) {
  const std::string_view text = reader.text;
  std::size_t at = reader.pos;
  if (!first) {
    if (at >= text.size() || text[at] != ',') {
      return false;
    }
    ++at;
  }
  if (at >= text.size() || text[at] != '"') {
    return false;
  }
  const std::size_t name_start = at + 1;
  const std::size_t name_end = find_string_special(text, name_start);
  if (name_end + 2 >= text.size() || text[name_end] != '"' || text[name_end + 1] != ':' ||
      text[name_end + 2] != '"') {
    return false;
  }
  const std::size_t path_start = name_end + 3;
  const std::size_t path_end = find_string_special(text, path_start);
  if (path_end >= text.size() || text[path_end] != '"') {
    return false;
  }
  name = text.substr(name_start, name_end - name_start);
  path = text.substr(path_start, path_end - path_start);
  reader.pos = path_end + 1;
  return true;
}

// Reads the locations object into `locations`, which owns the reader's text. When the text up to
// the end of the object is exactly what the compact writer would write for it, the table is told
// so, and a save of an unchanged table copies that part of the text.
bool read_locations(Reader& reader, LocationTable& locations) {
  static constexpr std::string_view k_compact_start = "{\"locations\":";
  const int c = peek_token(reader);
  if (c != '{') {
    return c == k_end_of_text ? fail_peek(reader, k_eof_value) : fail_invalid_type(reader, "a map");
  }
  const std::size_t object_start = reader.pos;
  // The object's length as the compact writer makes it, and whether every name and path is
  // written as it stands in the text; whitespace or an escape anywhere makes the text differ.
  std::size_t compact_length = 2;
  // Views of the text (all that the compact form gives) are verbatim exactly when the text is.
  bool verbatim = locations.is_verbatim(reader.text);
  ++reader.pos;
  locations.reserve_appended((reader.text.size() - reader.pos) / k_bytes_per_location_guess);
  bool first = true;
  const auto add = [&](std::string_view name, std::string_view path) {
    compact_length += (locations.empty() ? 0 : 1) + name.size() + path.size() + 5;
    locations.append_unindexed(name, path);
  };
  for (;;) {
    std::string_view name;
    std::string_view path;
    if (read_compact_entry(reader, first, name, path)) {
      first = false;
      add(name, path);
      continue;
    }
    const Next next = next_member(reader, first);
    if (next == Next::failed) {
      return false;
    }
    if (next == Next::close) {
      ++reader.pos;
      // A repeated name keeps its last path.
      const bool unique = locations.index_appended();
      if (unique && verbatim && object_start == k_compact_start.size() &&
          reader.text.starts_with(k_compact_start) && reader.pos - object_start == compact_length) {
        locations.set_compact_json(reader.text.substr(0, reader.pos));
      }
      return true;
    }
    if (!read_table_string(reader, locations, name) || !read_colon(reader)) {
      return false;
    }
    if (!enter_path(reader) || !read_table_string(reader, locations, path)) {
      return false;
    }
    verbatim = verbatim && locations.is_verbatim(name) && locations.is_verbatim(path);
    add(name, path);
  }
}

// Reads the mark: null for none, else a path.
bool read_mark(Reader& reader, std::optional<std::string>& mark) {
  if (peek_token(reader) == 'n') {
    ++reader.pos;
    mark.reset();
    return read_word_rest(reader, "ull");
  }
  std::string path;
  if (!read_path(reader, path)) {
    return false;
  }
  mark = std::move(path);
  return true;
}

// Reads the stack array into `stack`, bottom first.
bool read_stack(Reader& reader, std::vector<std::string>& stack) {
  const int c = peek_token(reader);
  if (c != '[') {
    return c == k_end_of_text ? fail_peek(reader, k_eof_value)
                              : fail_invalid_type(reader, "a sequence");
  }
  ++reader.pos;
  bool first = true;
  for (;;) {
    const Next next = next_element(reader, first);
    if (next == Next::failed) {
      return false;
    }
    if (next == Next::close) {
      ++reader.pos;
      return true;
    }
    std::string path;
    if (!read_path(reader, path)) {
      return false;
    }
    stack.push_back(std::move(path));
  }
}

// A failure about the record's members as a whole. It is placed after the closing brace when
// one follows (only whitespace skipped on the way), else where the reading stopped.
[[gnu::cold]] bool fail_at_record_close(Reader& reader, const std::string& message) {
  if (peek_token(reader) == '}') {
    ++reader.pos;
  }
  return fail_here(reader, message);
}

// Which of the record's members `name` names; the comparison is exact.
Field field_of(std::string_view name) {
  if (name == "locations") {
    return Field::locations;
  }
  if (name == "mark") {
    return Field::mark;
  }
  if (name == "stack") {
    return Field::stack;
  }
  return Field::other;
}

// The object form; the cursor is past the opening brace.
bool read_record_object(Reader& reader, RavoStore& store) {
  bool seen_locations = false;
  bool seen_mark = false;
  bool seen_stack = false;
  bool first = true;
  for (;;) {
    const Next next = next_member(reader, first);
    if (next == Next::failed) {
      return false;
    }
    if (next == Next::close) {
      break;
    }
    std::string_view name;
    if (!read_string_view(reader, name)) {
      return false;
    }
    const Field field = field_of(name);
    bool* const seen = field == Field::locations ? &seen_locations
                       : field == Field::mark    ? &seen_mark
                       : field == Field::stack   ? &seen_stack
                                                 : nullptr;
    if (seen != nullptr) {
      if (*seen) {
        return fail_at_record_close(reader, fill("duplicate field `{}`", {name}));
      }
      *seen = true;
    }
    if (!read_colon(reader)) {
      return false;
    }
    bool read = false;
    switch (field) {
      case Field::locations:
        read = read_locations(reader, store.locations);
        break;
      case Field::mark:
        read = read_mark(reader, store.mark);
        break;
      case Field::stack:
        read = read_stack(reader, store.stack);
        break;
      case Field::other:
        read = skip_value(reader);
        break;
    }
    if (!read) {
      return false;
    }
  }
  if (!seen_locations) {
    return fail_at_record_close(reader, "missing field `locations`");
  }
  if (!seen_stack) {
    return fail_at_record_close(reader, "missing field `stack`");
  }
  ++reader.pos;  // the closing brace
  return true;
}

// The array form; the cursor is past the opening bracket.
bool read_record_array(Reader& reader, RavoStore& store) {
  bool first = true;
  for (std::size_t index = 0; index < 3; ++index) {
    const Next next = next_element(reader, first);
    if (next == Next::failed) {
      return false;
    }
    if (next == Next::close) {
      ++reader.pos;
      return fail_here(reader, fill("invalid length {}, expected struct RavoStore with 3 elements",
                                    {std::to_string(index)}));
    }
    const bool read = index == 0   ? read_locations(reader, store.locations)
                      : index == 1 ? read_mark(reader, store.mark)
                                   : read_stack(reader, store.stack);
    if (!read) {
      return false;
    }
  }
  int c = peek_token(reader);
  if (c == ']') {
    ++reader.pos;
    return true;
  }
  if (c == k_end_of_text) {
    return fail_peek(reader, k_eof_list);
  }
  if (c == ',') {
    ++reader.pos;
    c = peek_token(reader);
    return fail_peek(reader, c == ']' ? k_trailing_comma : k_trailing_characters);
  }
  return fail_peek(reader, k_trailing_characters);
}

// ---------------------------------------------------------------------------------------------
// Writers
// ---------------------------------------------------------------------------------------------

constexpr std::string_view k_invalid_path = "path contains invalid UTF-8 characters";

// The separators of one layout: compact has none of the whitespace.
struct Layout {
  std::string_view open_record;  // after the record's `{`
  std::string_view between_members;
  std::string_view colon;
  std::string_view open_item;   // before each entry of locations or stack (after its comma)
  std::string_view close_list;  // before the `}` or `]` of a non-empty locations or stack
  std::string_view close_record;
};

constexpr Layout k_compact{"", ",", ":", "", "", ""};
constexpr Layout k_pretty{"\n  ", ",\n  ", ": ", "\n    ", "\n  ", "\n"};

// Room for the separators around one entry, on top of its strings.
constexpr std::size_t k_entry_overhead = 32;

// The worst growth of a string: every byte written as \u00XX.
constexpr std::size_t k_max_escape_length = 6;

// The size of the pieces that a streaming writer hands on.
constexpr std::size_t k_piece_size = std::size_t{64} << 10;

// The text being written, through a raw cursor: `text` is kept larger than what is written,
// and `used` says how much is. With a drain, the written text is handed on in pieces instead of
// kept.
struct Sink {
  std::string text;
  std::size_t used = 0;
  const TextSink* drain = nullptr;
};

// Hands the written text to the drain, if there is one, and starts over.
void drain_written(Sink& sink) {
  if (sink.drain != nullptr && sink.used > 0) {
    (*sink.drain)(std::string_view(sink.text.data(), sink.used));
    sink.used = 0;
  }
}

// The cursor with room for `size` more bytes.
char* room(Sink& sink, std::size_t size) {
  if (sink.used >= k_piece_size) {
    drain_written(sink);
  }
  if (sink.text.size() - sink.used < size) {
    grow_unfilled(sink.text, std::max(sink.text.size() * 2, sink.used + size));
  }
  return sink.text.data() + sink.used;
}

// Marks everything up to `end` as written.
void advance_to(Sink& sink, const char* end) {
  sink.used = static_cast<std::size_t>(end - sink.text.data());
}

// Copies `bytes` to the cursor.
char* write_bytes(char* out, std::string_view bytes) {
  std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

// Writes the escape of one byte that a JSON string cannot hold as it is.
char* write_escape(char* out, unsigned char byte) {
  static constexpr std::string_view k_hex = "0123456789abcdef";
  switch (byte) {
    case '"':
      return write_bytes(out, "\\\"");
    case '\\':
      return write_bytes(out, "\\\\");
    case '\b':
      return write_bytes(out, "\\b");
    case '\t':
      return write_bytes(out, "\\t");
    case '\n':
      return write_bytes(out, "\\n");
    case '\f':
      return write_bytes(out, "\\f");
    case '\r':
      return write_bytes(out, "\\r");
    default:
      out = write_bytes(out, "\\u00");
      *out++ = k_hex[byte >> 4];
      *out++ = k_hex[byte & 0xF];
      return out;
  }
}

#if defined(__SSE2__)
// Writes the first `length` (at most 16) bytes at `block`, of which 16 must be readable, up to
// and including the first one that needs an escape. Gives the number of bytes taken. The whole
// block is stored at once; an escape then overwrites it from the special byte on.
std::size_t write_block(char*& out, const char* block, std::size_t length, __m128i& seen) {
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chunk);
  seen = _mm_or_si128(seen, chunk);
  unsigned mask = special_mask(chunk);
  if (length < 16) {
    mask &= (1u << length) - 1;
  }
  if (mask == 0) {
    out += length;
    return length;
  }
  const auto plain_run = static_cast<std::size_t>(__builtin_ctz(mask));
  out = write_escape(out + plain_run, static_cast<unsigned char>(block[plain_run]));
  return plain_run + 1;
}
#endif

// Writes `text` as a JSON string, escaping only what the format requires, and tells whether it
// holds any byte above ASCII. Needs room for k_max_escape_length bytes per byte plus 18.
char* write_json_string(char* out, std::string_view text, bool& non_ascii) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  *out++ = '"';
#if defined(__SSE2__)
  __m128i seen = _mm_setzero_si128();
  while (i + 16 <= size) {
    i += write_block(out, data + i, 16, seen);
  }
  if (i < size) {
    // The last few bytes go through a zero-padded copy, so no load reads past the string.
    std::array<char, 32> padded{};
    const std::size_t rest = size - i;
    std::memcpy(padded.data(), data + i, rest);
    for (std::size_t j = 0; j < rest;) {
      j += write_block(out, padded.data() + j, rest - j, seen);
    }
  }
  non_ascii = _mm_movemask_epi8(seen) != 0;
#else
  bool high = false;
  for (; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    high = high || byte >= 0x80;
    if (is_string_special(byte)) {
      out = write_escape(out, byte);
    } else {
      *out++ = static_cast<char>(byte);
    }
  }
  non_ascii = high;
#endif
  *out++ = '"';
  return out;
}

// Writes a string known to be valid UTF-8 without anything to escape.
char* write_verbatim(char* out, std::string_view text) {
  *out++ = '"';
  out = write_bytes(out, text);
  *out++ = '"';
  return out;
}

// Writes a name, which is always valid text.
char* write_name(char* out, std::string_view name) {
  bool non_ascii = false;
  return write_json_string(out, name, non_ascii);
}

// Writes a path, or gives null when it is not valid UTF-8. Pure ASCII needs no further check.
char* write_path(char* out, std::string_view path) {
  bool non_ascii = false;
  out = write_json_string(out, path, non_ascii);
  return !non_ascii || is_utf8(path) ? out : nullptr;
}

// Room for one entry of `name_size` and `path_size` bytes with its separators.
std::size_t entry_room(std::size_t name_size, std::size_t path_size) {
  return (name_size + path_size) * k_max_escape_length + k_entry_overhead;
}

// Writes the record's opening brace and its locations member, or gives null when a path is not
// valid UTF-8.
char* write_locations(Sink& sink, const LocationTable& locations, const Layout& layout) {
  char* out = room(sink, 64);
  *out++ = '{';
  out = write_bytes(out, layout.open_record);
  out = write_bytes(out, "\"locations\"");
  out = write_bytes(out, layout.colon);
  *out++ = '{';
  advance_to(sink, out);
  bool first = true;
  for (const auto& [name, path] : locations) {
    out = room(sink, entry_room(name.size(), path.size()));
    if (!first) {
      *out++ = ',';
    }
    first = false;
    out = write_bytes(out, layout.open_item);
    out = locations.is_verbatim(name) ? write_verbatim(out, name) : write_name(out, name);
    out = write_bytes(out, layout.colon);
    out = locations.is_verbatim(path) ? write_verbatim(out, path) : write_path(out, path);
    if (out == nullptr) {
      return nullptr;
    }
    advance_to(sink, out);
  }
  out = room(sink, 16);
  if (!locations.empty()) {
    out = write_bytes(out, layout.close_list);
  }
  *out++ = '}';
  advance_to(sink, out);
  return out;
}

// The text of `store` in `layout`, or the error for a path that is not valid UTF-8. With a
// drain, the text goes there in pieces and the result is empty.
std::expected<std::string, JsonError> format_store(const RavoStore& store, const Layout& layout,
                                                   const TextSink* drain = nullptr) {
  const auto invalid = [] { return std::unexpected(JsonError{std::string(k_invalid_path)}); };
  Sink sink;
  sink.drain = drain;
  // Twice a typical entry, so that growing (a copy of all written so far) is rare. Pages that
  // stay unwritten cost no memory. A drained text only needs room for one piece and an entry.
  const std::size_t whole = 256 + (store.locations.size() + store.stack.size()) * 128;
  grow_unfilled(sink.text, drain != nullptr ? std::min(whole, 2 * k_piece_size) : whole);

  char* out = nullptr;
  // The text of an unchanged table that was read in compact form is that text itself.
  const std::string_view same_text =
      &layout == &k_compact ? store.locations.compact_json() : std::string_view{};
  if (!same_text.empty()) {
    if (drain != nullptr) {
      (*drain)(same_text);
    } else {
      out = write_bytes(room(sink, same_text.size()), same_text);
      advance_to(sink, out);
    }
  } else {
    out = write_locations(sink, store.locations, layout);
    if (out == nullptr) {
      return invalid();
    }
  }
  out = room(sink, entry_room(0, store.mark ? store.mark->size() : 0) + 64);
  out = write_bytes(out, layout.between_members);
  out = write_bytes(out, "\"mark\"");
  out = write_bytes(out, layout.colon);
  if (!store.mark) {
    out = write_bytes(out, "null");
  } else {
    out = write_path(out, *store.mark);
    if (out == nullptr) {
      return invalid();
    }
  }
  out = write_bytes(out, layout.between_members);
  out = write_bytes(out, "\"stack\"");
  out = write_bytes(out, layout.colon);
  *out++ = '[';
  advance_to(sink, out);
  bool first = true;
  for (const std::string& path : store.stack) {
    out = room(sink, entry_room(0, path.size()));
    if (!first) {
      *out++ = ',';
    }
    first = false;
    out = write_bytes(out, layout.open_item);
    out = write_path(out, path);
    if (out == nullptr) {
      return invalid();
    }
    advance_to(sink, out);
  }

  out = room(sink, 16);
  if (!store.stack.empty()) {
    out = write_bytes(out, layout.close_list);
  }
  *out++ = ']';
  out = write_bytes(out, layout.close_record);
  *out++ = '}';
  advance_to(sink, out);
  if (drain != nullptr) {
    drain_written(sink);
    return std::string();
  }
  sink.text.resize(sink.used);
  return std::move(sink.text);
}

}  // namespace

std::expected<RavoStore, JsonError> parse_store(std::string_view text) {
  return parse_store_owning(FileBytes(std::string(text)), is_utf8(text)
                                                              ? LocationTable::Verbatim::yes
                                                              : LocationTable::Verbatim::no);
}

std::expected<RavoStore, JsonError> parse_store_owning(FileBytes text,
                                                       LocationTable::Verbatim utf8) {
  RavoStore store;
  Reader reader;
  // Only strings without any escape are viewed in the text (read_table_string), so the bytes
  // viewed there need none when they are written back.
  reader.text = store.locations.adopt(std::move(text), utf8);
  const int c = peek_token(reader);
  bool read = false;
  if (c == '{') {
    ++reader.pos;
    read = read_record_object(reader, store);
  } else if (c == '[') {
    ++reader.pos;
    read = read_record_array(reader, store);
  } else if (c == k_end_of_text) {
    read = fail_peek(reader, k_eof_value);
  } else {
    read = fail_invalid_type(reader, "struct RavoStore");
  }
  if (read && peek_token(reader) != k_end_of_text) {
    read = fail_peek(reader, k_trailing_characters);
  }
  if (!read) {
    return std::unexpected(std::move(reader.error));
  }
  return store;
}

std::expected<std::string, JsonError> format_store_compact(const RavoStore& store) {
  return format_store(store, k_compact);
}

std::expected<void, JsonError> write_store_compact(const RavoStore& store, const TextSink& sink) {
  std::expected<std::string, JsonError> written = format_store(store, k_compact, &sink);
  if (!written) {
    return std::unexpected(std::move(written.error()));
  }
  return {};
}

std::expected<std::string, JsonError> format_store_pretty(const RavoStore& store) {
  return format_store(store, k_pretty);
}

}  // namespace ravo
