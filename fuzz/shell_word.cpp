// A reader for one shell word that accepts only what every shell takes literally.
#include "shell_word.hpp"

namespace ravo::fuzz {
namespace {

// Characters that sh, bash and zsh leave alone outside quotes anywhere in a word, apart from
// the word-start cases posix_unquote handles itself.
bool is_literal_unquoted(char c) {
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

}  // namespace

std::optional<std::string> posix_unquote(std::string_view word) {
  if (word.empty()) {
    return std::nullopt;
  }
  std::string text;
  std::size_t i = 0;
  while (i < word.size()) {
    const char c = word[i];
    if (c == '\'') {
      // Inside single quotes every byte is literal up to the next quote.
      const std::size_t close = word.find('\'', i + 1);
      if (close == std::string_view::npos) {
        return std::nullopt;
      }
      text.append(word.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (c == '\\') {
      // A backslash quotes the next byte, except a line feed, which would join lines.
      if (i + 1 == word.size() || word[i + 1] == '\n') {
        return std::nullopt;
      }
      text.push_back(word[i + 1]);
      i += 2;
    } else if (is_literal_unquoted(c) && !(i == 0 && c == '=')) {
      // zsh expands a word that starts with an unquoted '=' into a command's path.
      text.push_back(c);
      ++i;
    } else {
      return std::nullopt;
    }
  }
  return text;
}

}  // namespace ravo::fuzz
