/*
 * Builds the messages that end a run with a usage error. Each error builder words its own sentence
 * and passes it, directly or through another builder, to usage_error(), which adds the tips, the
 * usage line and the closing hint and sets the stream and exit code. Words quoted from the command
 * line are put in the invalid or valid role, because with_plain_words() picks them out by those
 * roles.
 */
#include "cli/usage_errors.hpp"

#include "cli/help.hpp"
#include "cli/suggest.hpp"

#include <string>
#include <utility>

namespace ravo {

ParseExit usage_error(const StyledText& message, const std::vector<StyledText>& tips,
                      const Command* usage_of) {
  StyledText text;
  append(text, "error:", Role::error);
  append(text, " ");
  append(text, message);
  if (!tips.empty()) {
    // Together with the feed before each tip this leaves one blank line above the first tip;
    // further tips follow on the next line.
    append(text, "\n");
    for (const StyledText& tip : tips) {
      append(text, "\n  ");
      append(text, "tip:", Role::valid);
      append(text, " ");
      append(text, tip);
    }
  }
  // A null command leaves out the usage line but keeps the closing hint.
  if (usage_of != nullptr) {
    append(text, "\n\n");
    append(text, render_usage(*usage_of));
  }
  append(text, "\n\nFor more information, try '");
  append(text, "--help", Role::literal);
  append(text, "'.\n");
  return ParseExit{std::move(text), Stream::err, Exit::usage};
}

StyledText trailing_value_tip(std::string_view word) {
  // For "-x" this reads: to pass '-x' as a value, use '-- -x'. The joined string is a temporary,
  // which is enough because styled_text() copies each piece before it returns.
  return styled_text({{"to pass '", Role::none},
                      {word, Role::invalid},
                      {"' as a value, use '", Role::none},
                      {"-- " + std::string(word), Role::valid},
                      {"'", Role::none}});
}

StyledText similar_tip(std::string_view what, std::string_view word) {
  return styled_text({{"a similar ", Role::none},
                      {what, Role::none},
                      {" exists: '", Role::none},
                      {word, Role::valid},
                      {"'", Role::none}});
}

ParseExit unknown_argument(const Command& command, std::string_view shown,
                           const std::vector<StyledText>& tips) {
  return usage_error(
      styled_text(
          {{"unexpected argument '", Role::none}, {shown, Role::invalid}, {"' found", Role::none}}),
      tips, &command);
}

ParseExit value_error(const Arg& arg, std::string_view bad_value) {
  const std::string shown_arg = display_arg(arg);
  // An empty bad_value selects the wording for a missing value, so a value that was typed but
  // empty reads the same way.
  StyledText message = bad_value.empty() ? styled_text({{"a value is required for '", Role::none},
                                                        {shown_arg, Role::literal},
                                                        {"' but none was supplied", Role::none}})
                                         : styled_text({{"invalid value '", Role::none},
                                                        {bad_value, Role::invalid},
                                                        {"' for '", Role::none},
                                                        {shown_arg, Role::literal},
                                                        {"'", Role::none}});
  std::vector<StyledText> tips;
  if (!arg.choices.empty()) {
    // The list belongs to the message, so it stands above the tips.
    append(message, "\n  [possible values: ");
    append_joined(message, arg.choices, Role::valid);
    append(message, "]");
    // An empty bad_value scores 0 against any non-empty choice, so a missing value lists the
    // choices without a tip.
    const std::vector<std::string_view> similar = similar_candidates(bad_value, arg.choices);
    if (!similar.empty()) {
      // The candidates are sorted by increasing similarity, so the last one is the closest.
      tips.push_back(similar_tip("value", similar.back()));
    }
  }
  return usage_error(message, tips, nullptr);
}

// Reached for an argument that takes no value but has one attached: if --json is such a flag,
// "--json=yes" reports 'yes' as unexpected.
ParseExit unexpected_value(const Command& command, const Arg& arg, std::string_view value) {
  return usage_error(styled_text({{"unexpected value '", Role::none},
                                  {value, Role::invalid},
                                  {"' for '", Role::none},
                                  {display_arg(arg), Role::literal},
                                  {"' found; no more were expected", Role::none}}),
                     {}, &command);
}

// The message does not quote the offending bytes, and it names no argument.
ParseExit invalid_utf8(const Command& command) {
  return usage_error(
      styled_text({{"invalid UTF-8 was detected in one or more arguments", Role::none}}), {},
      &command);
}

ParseExit used_twice(const Command& command, const Arg& arg) {
  return usage_error(styled_text({{"the argument '", Role::none},
                                  {display_arg(arg), Role::invalid},
                                  {"' cannot be used multiple times", Role::none}}),
                     {}, &command);
}

ParseExit unrecognized_subcommand(const Command& command, std::string_view word,
                                  const std::vector<std::string_view>& similar) {
  std::vector<StyledText> tips;
  if (!similar.empty()) {
    StyledText tip;
    // Unlike the tips for options and values, this one lists every similar name, with the closest
    // last.
    append(tip, similar.size() == 1 ? "a similar subcommand exists: "
                                    : "some similar subcommands exist: ");
    append_joined(tip, similar, Role::valid, "'");
    tips.push_back(std::move(tip));
  }
  return usage_error(
      styled_text(
          {{"unrecognized subcommand '", Role::none}, {word, Role::invalid}, {"'", Role::none}}),
      tips, &command);
}

ParseExit subcommand_after_separator(const Command& command, std::string_view word) {
  // The separator is reported as the unexpected argument, since it is what kept the word from
  // being read as a command. The word itself appears only in the tip, in the valid role.
  return unknown_argument(command, "--",
                          {styled_text({{"subcommand '", Role::none},
                                        {word, Role::valid},
                                        {"' exists; to use it, remove the '", Role::none},
                                        {"--", Role::invalid},
                                        {"' before it", Role::none}})});
}

// Puts each argument on its own line, in the order given. The pointers must not be null, and the
// caller makes sure that the list is not empty.
ParseExit missing_arguments(const Command& command, const std::vector<const Arg*>& missing) {
  StyledText message;
  append(message, "the following required arguments were not provided:");
  for (const Arg* arg : missing) {
    append(message, "\n  ");
    append(message, display_arg(*arg), Role::valid);
  }
  return usage_error(message, {}, &command);
}

}  // namespace ravo
