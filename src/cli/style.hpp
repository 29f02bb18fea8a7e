// Styled text for help and error output, and the rule that decides whether a stream is styled.
#pragma once

#include "util/text.hpp"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ravo {

/// What a piece of help or error text is; each role has its own ANSI style.
enum class Role { none, header, usage, literal, placeholder, error, invalid, valid, context };

/// A run of text in one role.
struct Span {
  Role role = Role::none;
  std::string text;
};

/// Text made of styled runs; rendering decides whether escape sequences are written.
struct StyledText {
  std::vector<Span> spans;
};

/// Appends `text` in `role`, merging with the last run when the role is the same.
void append(StyledText& styled, std::string_view text, Role role = Role::none);

/// Appends all runs of `other`.
void append(StyledText& styled, const StyledText& other);

/// Appends `items` separated by ", ", each in `role` and between two `quote`s (in no role).
void append_joined(StyledText& styled, const std::vector<std::string_view>& items, Role role,
                   std::string_view quote = {});

/// Text made of `pieces`, each in its role.
StyledText styled_text(std::initializer_list<std::pair<std::string_view, Role>> pieces);

/// `styled` with the text of its invalid and valid runs, which hold the words of the command line
/// that a message quotes, as plain text for `display`; the message's own text is left alone.
StyledText with_plain_words(StyledText styled, Display display);

/// Whether escape sequences are written.
enum class Styling { plain, ansi };

/// The text with or without ANSI escape sequences; stripping them from the ansi form gives the
/// plain form exactly.
std::string render(const StyledText& styled, Styling styling);

/// The environment variables that decide styling; an absent optional means unset.
struct StyleEnv {
  std::optional<std::string> no_color;
  std::optional<std::string> clicolor_force;
  std::optional<std::string> clicolor;
  std::optional<std::string> term;
  std::optional<std::string> ci;
};

/// The variables as this process sees them.
StyleEnv style_env_from_process();

/// The styling for a stream: NO_COLOR, then CLICOLOR_FORCE, then CLICOLOR=0, then whether the
/// stream is a terminal with TERM, CLICOLOR or CI saying it can show colour.
Styling choose_styling(const StyleEnv& env, bool is_terminal);

/// The styling for file descriptor `fd` in this process.
Styling styling_for_fd(int fd);

}  // namespace ravo
