// The pieces of the store's JSON reader below the record: the reading cursor, errors placed by
// line and column, whitespace, strings, keywords, skipping whole values, and the steps through
// objects and arrays. Every function that fails records the first error in the cursor and gives
// false (or Next::failed), so the first error is the one reported.
#pragma once

#include "store/json_error.hpp"
#include "store/json_scan.hpp"
#include "util/text.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace ravo::json {

inline constexpr std::string_view k_eof_value = "EOF while parsing a value";
inline constexpr std::string_view k_eof_object = "EOF while parsing an object";
inline constexpr std::string_view k_eof_list = "EOF while parsing a list";
inline constexpr std::string_view k_eof_string = "EOF while parsing a string";
inline constexpr std::string_view k_key_must_be_string = "key must be a string";
inline constexpr std::string_view k_expected_colon = "expected `:`";
inline constexpr std::string_view k_expected_object_comma = "expected `,` or `}`";
inline constexpr std::string_view k_expected_list_comma = "expected `,` or `]`";
inline constexpr std::string_view k_trailing_comma = "trailing comma";
inline constexpr std::string_view k_trailing_characters = "trailing characters";
inline constexpr std::string_view k_expected_value = "expected value";
inline constexpr std::string_view k_expected_ident = "expected ident";
inline constexpr std::string_view k_invalid_number = "invalid number";
inline constexpr std::string_view k_number_out_of_range = "number out of range";
inline constexpr std::string_view k_invalid_escape = "invalid escape";
inline constexpr std::string_view k_control_character =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view k_lone_surrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view k_unexpected_end_of_hex = "unexpected end of hex escape";

// What peek_token gives when the text has ended.
inline constexpr int k_end_of_text = -1;

// The reading state: the text, the offset of the next unread byte and the first error.
struct Reader {
  std::string_view text;
  std::size_t pos = 0;
  std::string scratch;  // decoded strings with escapes, and strings shown in messages
  JsonError error;
  // With check_utf8, the bytes of every string are checked as UTF-8 as they are read, and utf8
  // is cleared at the first that are not. Everything else that a record may hold is ASCII, so a
  // text read whole with utf8 still set is UTF-8 all through.
  bool check_utf8 = false;
  bool utf8 = true;
};

// What follows inside an object or array that the record reads.
enum class Next { item, close, failed };

// Records `message` at byte offset `offset`, as a line counted from 1 and a column in bytes
// counted from 0; gives false.
[[gnu::cold]] bool fail_at(Reader& reader, std::size_t offset, std::string message);

// An error just past the last byte consumed.
[[gnu::cold]] bool fail_here(Reader& reader, std::string_view message);

// An error just past the byte under the cursor, which has not been consumed.
[[gnu::cold]] bool fail_peek(Reader& reader, std::string_view message);

// fail_peek for the steps through an object or array.
[[gnu::cold]] Next fail_next(Reader& reader, std::string_view message);

// True for an ASCII digit (k_end_of_text is none).
inline constexpr bool is_digit(int byte) {
  return byte >= '0' && byte <= '9';
}

// The next byte after whitespace (which is consumed), or k_end_of_text.
inline int peek_token(Reader& reader) {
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
inline int peek_byte(const Reader& reader) {
  return reader.pos < reader.text.size() ? static_cast<unsigned char>(reader.text[reader.pos])
                                         : k_end_of_text;
}

// The offset of the first byte at or after `from` that ends a plain run inside a string (or the
// size of the text); the run is checked as UTF-8 on the way when the reader checks the text.
inline std::size_t find_run_end(Reader& reader, std::size_t from) {
  bool high = false;
  const std::size_t stop = find_string_special(reader.text, from, high);
  if (high && reader.check_utf8 && !is_utf8(reader.text.substr(from, stop - from))) {
    reader.utf8 = false;
  }
  return stop;
}

// Appends the decoded string to `out`; the cursor is past the opening quote. Plain runs are
// copied in one piece straight from the text.
bool read_string(Reader& reader, std::string& out);

// Reads a string (the cursor is past its opening quote): a view into the text when it has no
// escape, else into the scratch buffer.
bool read_string_view(Reader& reader, std::string_view& out);

// Checks the integer part of a number whose first byte `lead` is already consumed (k_end_of_text
// when there was none): a lone 0, or a digit from 1 to 9 and the digits after it.
bool read_integer_rest(Reader& reader, int lead);

// Consumes the rest of a keyword whose first letter is already consumed.
bool read_word_rest(Reader& reader, std::string_view rest);

// Passes over one well-formed value of any depth.
bool skip_value(Reader& reader);

// Steps to the next member of an object that the record reads, past its name's opening quote.
Next next_member(Reader& reader, bool& first);

// Steps to the next element of an array that the record reads.
Next next_element(Reader& reader, bool& first);

// Consumes the colon after a member name.
bool read_colon(Reader& reader);

}  // namespace ravo::json
