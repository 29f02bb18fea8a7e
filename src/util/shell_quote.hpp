// Text as one word in a shell's single quotes, for each way that shells read them.
#pragma once

#include <string>
#include <string_view>

namespace ravo {

/// `text` as one word in POSIX single quotes (sh, bash and zsh): each ' becomes '\''.
std::string posix_quoted(std::string_view text);

/// `text` as one POSIX shell word: as it is when the shell reads each of its bytes as itself in
/// any position (letters, digits and _ @ % + = : , . / -), else in single quotes as posix_quoted
/// gives it. A word that starts with '=' is quoted too: zsh would replace it by the path of the
/// command named after the '='. The empty text is quoted ('').
std::string posix_word(std::string_view text);

/// `text` in fish single quotes, where a backslash and a quote are escaped with a backslash.
std::string fish_quoted(std::string_view text);

/// `text` in elvish single quotes, where a quote is written twice.
std::string elvish_quoted(std::string_view text);

/// `text` in PowerShell single quotes, where a quote is written twice; PowerShell's strings also
/// end at the typographic single quotes (U+2018 to U+201B), which are doubled as well.
std::string powershell_quoted(std::string_view text);

/// `text` as a Python string literal in single quotes, as xonsh reads it in Python code and as a
/// command's argument: a backslash and a quote are escaped with a backslash, control characters
/// (and the line and paragraph separators) are written as escapes, and each byte of an invalid
/// UTF-8 sequence as the lone surrogate \\udcXX, which Python turns back into that byte in a path.
std::string python_quoted(std::string_view text);

/// `text` as a nushell string in double quotes, which nushell reads without interpolation: a
/// backslash and a double quote are escaped with a backslash, control characters are written as
/// escapes (\\n, \\u{7f}), and each invalid UTF-8 sequence, which nushell cannot hold, as U+FFFD.
std::string nushell_quoted(std::string_view text);

}  // namespace ravo
