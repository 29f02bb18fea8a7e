// Text helpers shared by every message: placeholder filling, lossy UTF-8 and the quoted form.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravo {

/// Makes `text` `size` bytes long without filling what it adds: for a buffer that is written
/// before it is read.
void grow_unfilled(std::string& text, std::size_t size);

/// Replaces each "{}" in `pattern`, left to right, with the next of `values`. Inserted values are
/// never scanned again, so a value holding "{}" stays as it is. Surplus "{}" stay literal.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values);

/// `items` one after the other, with `separator` between each two.
std::string join(const std::vector<std::string_view>& items, std::string_view separator);

/// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_utf8(std::string_view bytes);

/// The length of the longest prefix of `bytes` that is well-formed UTF-8.
std::size_t utf8_valid_prefix(std::string_view bytes);

/// One decoded step of a byte string: a code point, or an invalid sequence of `length` bytes.
struct Utf8Step {
  std::optional<char32_t> code_point;  // absent for an invalid sequence
  std::size_t length = 0;              // bytes consumed, at least 1
};

/// Decodes the sequence at the start of `bytes` (which must not be empty). An invalid sequence
/// covers the longest prefix that could have started a valid one, as the WHATWG decoder does, so
/// each maximal invalid piece turns into exactly one U+FFFD.
Utf8Step decode_utf8(std::string_view bytes);

/// Appends the UTF-8 encoding of `code_point` to `out`.
void append_utf8(std::string& out, char32_t code_point);

/// `bytes` as plain text: valid UTF-8 unchanged, each invalid sequence shown as U+FFFD.
std::string plain(std::string_view bytes);

/// Where plain text goes: a file or pipe gets the bytes as they are, a terminal gets its control
/// characters and hidden format characters escaped.
enum class Display { verbatim, terminal };

/// `bytes` as plain text for `display`: as plain(), and for a terminal each character of
/// CharClass::control (C0, DEL, C1, bidirectional controls, hidden format characters) written as
/// \u{hex}, as the quoted form writes it, so that the terminal shows it instead of acting on it
/// or showing nothing.
std::string plain(std::string_view bytes, Display display);

/// True when `bytes` are valid UTF-8 without a character of CharClass::control, so that plain()
/// for a terminal would give them back unchanged.
bool is_terminal_safe(std::string_view bytes);

/// True when `bytes` hold a character of CharClass::control (a control character, a
/// bidirectional control or a hidden format character).
bool has_terminal_control(std::string_view bytes);

/// `bytes` in quoted form: double quotes around; `"` and `\` escaped with a backslash; tab,
/// carriage return, line feed and NUL as \t \r \n \0; every other character that is not
/// printable (see char_class) as \u{hex}; each byte of an invalid sequence as \xHH.
std::string quoted(std::string_view bytes);

/// The number of Unicode scalar values in `text` (an invalid sequence counts as one).
std::size_t char_count(std::string_view text);

}  // namespace ravo
