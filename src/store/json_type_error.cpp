// The invalid-type failure and the display of the number it found.
#include "store/json_type_error.hpp"

#include "util/text.hpp"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

namespace ravo::json {
namespace {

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
  if (!read_integer_rest(reader, lead)) {
    return false;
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

}  // namespace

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

}  // namespace ravo::json
