/*
 * Wraps text in the quotes of several shells, rewriting whatever would end or alter the string
 * there. The POSIX, fish, elvish and PowerShell forms work on raw bytes, so invalid UTF-8 passes
 * through them unchanged, while the Python and nushell forms step through the text with
 * decode_utf8 and pick an escape for each code point. Elvish and PowerShell share one doubling
 * loop and differ only in what counts as a quote. Empty text yields an empty pair of quotes.
 */
#include "util/shell_quote.hpp"

#include "util/text.hpp"

#include <cstddef>

namespace ravo {
namespace {

// True when a POSIX shell reads `c` as itself outside quotes, in any position of a word.
bool is_posix_literal(char c) {
  // Plain range checks do not depend on the locale, and bytes from 0x80 up match none, so text
  // beyond ASCII gets quoted.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
    return true;
  }
  switch (c) {
    case '_':
    case '@':
    case '%':
    case '+':
    case '=':
    case ':':
    case ',':
    case '.':
    case '/':
    case '-':
      return true;
    default:
      return false;
  }
}

// `text` in single quotes, each character that `ends_quote` matches at a position written twice.
template <typename EndsQuote>
std::string quoted_doubling(std::string_view text, EndsQuote ends_quote) {
  std::string quoted_text = "'";
  std::size_t i = 0;
  while (i < text.size()) {
    // The callback is given everything that is left, never an empty view, so it may call front()
    // and look ahead; 0 means copy one byte.
    const std::size_t length = ends_quote(text.substr(i));
    if (length > 0) {
      quoted_text += text.substr(i, length);
      quoted_text += text.substr(i, length);
      i += length;
    } else {
      quoted_text += text[i];
      ++i;
    }
  }
  quoted_text += '\'';
  return quoted_text;
}

// `value` in lower-case hexadecimal, at least `digits` digits.
std::string hex(unsigned value, std::size_t digits) {
  constexpr std::string_view k_digits = "0123456789abcdef";
  std::string text;
  // The body runs at least once, so that 0 gives "0" rather than nothing.
  do {
    text.insert(text.begin(), k_digits[value % 16]);
    value /= 16;
  } while (value != 0);
  while (text.size() < digits) {
    text.insert(text.begin(), '0');
  }
  return text;
}

}  // namespace

std::string posix_quoted(std::string_view text) {
  std::string quoted_text = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside POSIX single quotes, so the string is closed, an escaped
      // quote added and the string reopened.
      quoted_text += "'\\''";
    } else {
      quoted_text += c;
    }
  }
  quoted_text += '\'';
  return quoted_text;
}

std::string posix_word(std::string_view text) {
  // An unquoted empty word would vanish from the command, and is_posix_literal accepts '=', so
  // both are settled before the loop: a=b stays bare, =b is quoted.
  bool literal = !text.empty() && text.front() != '=';
  for (const char c : text) {
    if (!is_posix_literal(c)) {
      literal = false;
      break;
    }
  }
  return literal ? std::string(text) : posix_quoted(text);
}

std::string fish_quoted(std::string_view text) {
  std::string quoted_text = "'";
  for (const char c : text) {
    if (c == '\\' || c == '\'') {
      quoted_text += '\\';
    }
    quoted_text += c;
  }
  quoted_text += '\'';
  return quoted_text;
}

std::string elvish_quoted(std::string_view text) {
  return quoted_doubling(
      text, [](std::string_view rest) -> std::size_t { return rest.front() == '\'' ? 1 : 0; });
}

std::string powershell_quoted(std::string_view text) {
  return quoted_doubling(text, [](std::string_view rest) -> std::size_t {
    if (rest.front() == '\'') {
      return 1;
    }
    // U+2018 to U+201B in UTF-8: E2 80 98 to E2 80 9B.
    if (rest.size() >= 3 && rest.starts_with("\xe2\x80")) {
      const auto last = static_cast<unsigned char>(rest[2]);
      // Returning 3 doubles the whole character, not just its first byte.
      return last >= 0x98 && last <= 0x9b ? 3 : 0;
    }
    return 0;
  });
}

std::string python_quoted(std::string_view text) {
  std::string quoted_text = "'";
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decode_utf8(text.substr(i));
    if (!step.code_point) {
      for (std::size_t k = 0; k < step.length; ++k) {
        quoted_text += "\\udc" + hex(static_cast<unsigned char>(text[i + k]), 2);
      }
    } else if (const char32_t c = *step.code_point; c < 0x20 || (c >= 0x7f && c <= 0x9f)) {
      quoted_text += "\\x" + hex(static_cast<unsigned>(c), 2);
    } else if (c == 0x2028 || c == 0x2029) {
      quoted_text += c == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      if (c == '\\' || c == '\'') {
        quoted_text += '\\';
      }
      quoted_text += text.substr(i, step.length);
    }
    i += step.length;
  }
  quoted_text += '\'';
  return quoted_text;
}

std::string nushell_quoted(std::string_view text) {
  std::string quoted_text = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decode_utf8(text.substr(i));
    if (!step.code_point) {
      quoted_text += "\uFFFD";
    } else if (const char32_t c = *step.code_point; c == '\n') {
      quoted_text += "\\n";
    } else if (c == '\t') {
      quoted_text += "\\t";
    } else if (c == '\r') {
      quoted_text += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      quoted_text += "\\u{" + hex(static_cast<unsigned>(c), 1) + "}";
    } else {
      if (c == '\\' || c == '"') {
        quoted_text += '\\';
      }
      quoted_text += text.substr(i, step.length);
    }
    i += step.length;
  }
  quoted_text += '"';
  return quoted_text;
}

}  // namespace ravo
