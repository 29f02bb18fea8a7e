/*
 * Builds text as runs that each carry a role, and turns roles into ANSI escape sequences only when
 * render() writes the string. Every form of appending ends in the append() that takes plain text,
 * which drops empty pieces and merges neighbours of the same role. Whether escapes are wanted is
 * decided separately, from the environment and from whether the descriptor is a terminal.
 */
#include "cli/style.hpp"

#include "util/os.hpp"

#include <cstdlib>

namespace ravo {
namespace {

std::string_view start_sequence(Role role) {
  switch (role) {
    case Role::header:
    case Role::usage:
      return "\x1b[1m\x1b[4m";
    case Role::literal:
      return "\x1b[1m";
    case Role::error:
      return "\x1b[1m\x1b[31m";
    case Role::invalid:
      return "\x1b[1m\x1b[33m";
    case Role::valid:
      return "\x1b[32m";
    case Role::none:
    case Role::placeholder:
    case Role::context:
      // An empty sequence makes render() write the run bare, without a reset after it.
      return {};
  }
  return {};
}

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

}  // namespace

void append(StyledText& styled, std::string_view text, Role role) {
  if (text.empty()) {
    return;
  }
  if (!styled.spans.empty() && styled.spans.back().role == role) {
    styled.spans.back().text.append(text);
    return;
  }
  styled.spans.push_back(Span{role, std::string(text)});
}

void append(StyledText& styled, const StyledText& other) {
  for (const Span& span : other.spans) {
    append(styled, span.text, span.role);
  }
}

void append_joined(StyledText& styled, const std::vector<std::string_view>& items, Role role,
                   std::string_view quote) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      append(styled, ", ");
    }
    // With the default empty quote this adds nothing.
    append(styled, quote);
    append(styled, items[i], role);
    append(styled, quote);
  }
}

StyledText styled_text(std::initializer_list<std::pair<std::string_view, Role>> pieces) {
  StyledText text;
  for (const auto& [piece, role] : pieces) {
    append(text, piece, role);
  }
  return text;
}

StyledText with_plain_words(StyledText styled, Display display) {
  for (Span& span : styled.spans) {
    if (span.role == Role::invalid || span.role == Role::valid) {
      span.text = plain(span.text, display);
    }
  }
  return styled;
}

std::string render(const StyledText& styled, Styling styling) {
  std::string out;
  for (const Span& span : styled.spans) {
    const std::string_view start = styling == Styling::ansi ? start_sequence(span.role) : "";
    if (start.empty()) {
      out += span.text;
    } else {
      out += start;
      out += span.text;
      // Each styled run is closed by its own reset, so no style carries over into the next run.
      out += "\x1b[0m";
    }
  }
  return out;
}

StyleEnv style_env_from_process() {
  return StyleEnv{.no_color = env_var("NO_COLOR"),
                  .clicolor_force = env_var("CLICOLOR_FORCE"),
                  .clicolor = env_var("CLICOLOR"),
                  .term = env_var("TERM"),
                  .ci = env_var("CI")};
}

Styling choose_styling(const StyleEnv& env, bool is_terminal) {
  // A variable that is set but empty counts as unset here and in the next check.
  if (env.no_color && !env.no_color->empty()) {
    return Styling::plain;
  }
  // Tested before is_terminal, so it also forces styling into a pipe or a file.
  if (env.clicolor_force && !env.clicolor_force->empty()) {
    return Styling::ansi;
  }
  if (env.clicolor && *env.clicolor == "0") {
    return Styling::plain;
  }
  if (!is_terminal) {
    return Styling::plain;
  }
  // An unset TERM does not count as able to show colour, but CLICOLOR or CI makes up for it just
  // by being set, even if empty. A terminal with TERM=dumb and CI set is styled.
  const bool term_ok = env.term && *env.term != "dumb";
  if (term_ok || env.clicolor || env.ci) {
    return Styling::ansi;
  }
  return Styling::plain;
}

Styling styling_for_fd(int fd) {
  return choose_styling(style_env_from_process(), ravo::is_terminal(fd));
}

}  // namespace ravo
