// Whether help and error texts are styled, and that styling only adds escape sequences.
#include "cli/style.hpp"

#include "cli/grammar.hpp"
#include "cli/help.hpp"
#include "cli/parser.hpp"
#include "commands/command_table.hpp"

#include <regex>

#include <gtest/gtest.h>

namespace ravo {
namespace {

// Tests the decision whether to style and the styled output itself. The first test runs
// choose_styling over a table of environments, each with a flag for the terminal. The other two
// build the ravo grammar, get text from render_help or from the error of parse_command_line, and
// pass it to render. One compares the ansi form, with its escapes removed, to the plain form; the
// other pins the exact escapes of one error.
TEST(StyleTest, ChoosingStyling) {
  struct Case {
    const char* name;
    StyleEnv env;
    bool terminal;
    Styling expected;
  };
  // Set but empty, unlike a field left out: the rows expect CI to count even then, but NO_COLOR
  // and CLICOLOR_FORCE not to.
  const std::string e;
  // Designated initializers must follow the order of StyleEnv's members.
  const Case cases[] = {
      {"terminal with TERM", {.term = "xterm"}, true, Styling::ansi},
      {"not a terminal", {.term = "xterm"}, false, Styling::plain},
      {"dumb terminal", {.term = "dumb"}, true, Styling::plain},
      {"no TERM at all", {}, true, Styling::plain},
      {"NO_COLOR wins over force", {.no_color = "1", .clicolor_force = "1"}, false, Styling::plain},
      {"empty NO_COLOR is ignored", {.no_color = e, .term = "xterm"}, true, Styling::ansi},
      {"CLICOLOR_FORCE without terminal", {.clicolor_force = "1"}, false, Styling::ansi},
      {"empty CLICOLOR_FORCE is ignored", {.clicolor_force = e}, false, Styling::plain},
      {"CLICOLOR=0 on a terminal", {.clicolor = "0", .term = "xterm"}, true, Styling::plain},
      {"CLICOLOR=1 without TERM", {.clicolor = "1"}, true, Styling::ansi},
      {"CLICOLOR=1 not a terminal", {.clicolor = "1"}, false, Styling::plain},
      {"CI set empty, dumb terminal", {.term = "dumb", .ci = e}, true, Styling::ansi},
      {"CI without a terminal", {.ci = "true"}, false, Styling::plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_styling(c.env, c.terminal), c.expected);
  }
}

// Removes only sequences that end in "m", so any other escape would stay and fail the comparison.
std::string strip_ansi(const std::string& text) {
  return std::regex_replace(text, std::regex("\x1b\\[[0-9;]*m"), "");
}

TEST(StyleTest, StrippedStyledTextIsThePlainText) {
  const Command grammar = build_ravo_cmd();
  std::vector<StyledText> texts{render_help(grammar)};
  for (const Command& command : grammar.commands) {
    texts.push_back(render_help(command));
  }
  // Each word list must be one the parser rejects, since error() is read without a check.
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"--foo"},
                                             {"proj", "lst"},
                                             {"shell-complete", "-s", "fsh"},
                                             {"set"},
                                             {"--jsn", "list"}}) {
    texts.push_back(parse_command_line(grammar, words).error().text);
  }
  for (const StyledText& text : texts) {
    const std::string ansi = render(text, Styling::ansi);
    // Without this, a render that ignored the styling would pass the next line.
    EXPECT_NE(ansi, render(text, Styling::plain));
    EXPECT_EQ(strip_ansi(ansi), render(text, Styling::plain));
  }
}

TEST(StyleTest, RolesGetTheirStyles) {
  const Command grammar = build_ravo_cmd();
  // "proj" is taken as the location, so "lst" is read as a subcommand and "list" is near enough to
  // be the tip.
  const std::string error =
      render(parse_command_line(grammar, std::vector<std::string>{"proj", "lst"}).error().text,
             Styling::ansi);
  // The quotes stay outside the styled spans, and each span ends with its own reset.
  EXPECT_EQ(error,
            "\x1b[1m\x1b[31merror:\x1b[0m unrecognized subcommand '\x1b[1m\x1b[33mlst\x1b[0m'\n\n"
            "  \x1b[32mtip:\x1b[0m a similar subcommand exists: '\x1b[32mlist\x1b[0m'\n\n"
            "\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mravo\x1b[0m [location] [COMMAND]\n\n"
            "For more information, try '\x1b[1m--help\x1b[0m'.\n");
}

}  // namespace
}  // namespace ravo
