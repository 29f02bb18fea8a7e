// The JSON reader's cursor, strings, keywords and skipping.
#include "store/json_lexer.hpp"

#include "store/json_scan.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace ravo::json {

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

namespace {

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

// Passes over a string without decoding it; the cursor is past the opening quote. Escapes must
// be well-formed, but surrogates need not pair up.
bool skip_string(Reader& reader) {
  const std::string_view text = reader.text;
  for (;;) {
    const std::size_t stop = find_run_end(reader, reader.pos);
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

// Passes over a number whose sign, if any, is already consumed.
bool skip_number(Reader& reader) {
  const std::string_view text = reader.text;
  // A missing digit at the end of the text is not consumed, so the error stays at the end.
  const int lead = peek_byte(reader);
  if (lead != k_end_of_text) {
    ++reader.pos;
  }
  if (!read_integer_rest(reader, lead)) {
    return false;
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

}  // namespace

// Appends the decoded string to `out`; the cursor is past the opening quote. Plain runs are
// copied in one piece straight from the text.
bool read_string(Reader& reader, std::string& out) {
  const std::string_view text = reader.text;
  std::size_t start = reader.pos;
  for (;;) {
    const std::size_t stop = find_run_end(reader, start);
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
  const std::size_t stop = find_run_end(reader, start);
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

bool read_integer_rest(Reader& reader, int lead) {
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
  return true;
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

}  // namespace ravo::json
