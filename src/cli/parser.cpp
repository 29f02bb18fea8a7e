#include "cli/parser.hpp"

#include "cli/help.hpp"
#include "cli/suggest.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace ravo {
namespace {

// A usage error before rendering: the message, the tips in the order they are shown, and the
// command whose usage line follows (none for value errors).
struct UsageError {
  StyledText message;
  std::vector<StyledText> tips;
  const Command* usage_of = nullptr;
};

ParseExit to_exit(const UsageError& error) {
  StyledText text;
  append(text, "error:", Role::error);
  append(text, " ");
  append(text, error.message);
  if (!error.tips.empty()) {
    append(text, "\n");
    for (const StyledText& tip : error.tips) {
      append(text, "\n  ");
      append(text, "tip:", Role::valid);
      append(text, " ");
      append(text, tip);
    }
  }
  if (error.usage_of != nullptr) {
    append(text, "\n\n");
    append(text, render_usage(*error.usage_of));
  }
  append(text, "\n\nFor more information, try '");
  append(text, "--help", Role::literal);
  append(text, "'.\n");
  return ParseExit{std::move(text), Stream::err, Exit::usage};
}

StyledText styled(std::initializer_list<std::pair<std::string_view, Role>> pieces) {
  StyledText text;
  for (const auto& [piece, role] : pieces) {
    append(text, piece, role);
  }
  return text;
}

std::vector<std::string_view> command_words(const Command& command) {
  std::vector<std::string_view> words;
  for (const Command& child : command.commands) {
    words.push_back(child.name);
    for (const Alias& alias : child.aliases) {
      words.push_back(alias.name);
    }
  }
  return words;
}

std::vector<std::string_view> long_names(const Command& command) {
  std::vector<std::string_view> names;
  for (const Arg& arg : command.args) {
    if (arg.position == 0 && !arg.long_name.empty()) {
      names.push_back(arg.long_name);
    }
  }
  return names;
}

bool has_positionals(const Command& command) {
  return std::any_of(command.args.begin(), command.args.end(),
                     [](const Arg& a) { return a.position > 0; });
}

StyledText trailing_value_tip(std::string_view word) {
  return styled({{"to pass '", Role::none},
                 {word, Role::invalid},
                 {"' as a value, use '", Role::none},
                 {"-- " + std::string(word), Role::valid},
                 {"'", Role::none}});
}

UsageError unknown_argument(const Command& command, std::string_view shown, bool trailing_tip) {
  UsageError error;
  error.message = styled(
      {{"unexpected argument '", Role::none}, {shown, Role::invalid}, {"' found", Role::none}});
  if (trailing_tip) {
    error.tips.push_back(trailing_value_tip(shown));
  }
  error.usage_of = &command;
  return error;
}

UsageError value_error(const Arg& arg, std::string_view bad_value) {
  UsageError error;
  const std::string shown_arg = display_arg(arg);
  if (bad_value.empty()) {
    error.message = styled({{"a value is required for '", Role::none},
                            {shown_arg, Role::literal},
                            {"' but none was supplied", Role::none}});
  } else {
    error.message = styled({{"invalid value '", Role::none},
                            {bad_value, Role::invalid},
                            {"' for '", Role::none},
                            {shown_arg, Role::literal},
                            {"'", Role::none}});
  }
  if (!arg.choices.empty()) {
    append(error.message, "\n  [possible values: ");
    for (std::size_t i = 0; i < arg.choices.size(); ++i) {
      if (i > 0) {
        append(error.message, ", ");
      }
      append(error.message, arg.choices[i], Role::valid);
    }
    append(error.message, "]");
    const std::vector<std::string_view> similar = similar_candidates(bad_value, arg.choices);
    if (!similar.empty()) {
      error.tips.push_back(styled({{"a similar value exists: '", Role::none},
                                   {similar.back(), Role::valid},
                                   {"'", Role::none}}));
    }
  }
  return error;
}

UsageError invalid_utf8(const Command& command) {
  UsageError error;
  append(error.message, "invalid UTF-8 was detected in one or more arguments");
  error.usage_of = &command;
  return error;
}

UsageError used_twice(const Command& command, const Arg& arg) {
  UsageError error;
  error.message = styled({{"the argument '", Role::none},
                          {display_arg(arg), Role::invalid},
                          {"' cannot be used multiple times", Role::none}});
  error.usage_of = &command;
  return error;
}

UsageError unrecognized_subcommand(const Command& command, std::string_view word,
                                   const std::vector<std::string_view>& similar) {
  UsageError error;
  error.message =
      styled({{"unrecognized subcommand '", Role::none}, {word, Role::invalid}, {"'", Role::none}});
  if (!similar.empty()) {
    StyledText tip;
    append(tip, similar.size() == 1 ? "a similar subcommand exists: "
                                    : "some similar subcommands exist: ");
    for (std::size_t i = 0; i < similar.size(); ++i) {
      if (i > 0) {
        append(tip, ", ");
      }
      append(tip, "'");
      append(tip, similar[i], Role::valid);
      append(tip, "'");
    }
    error.tips.push_back(std::move(tip));
  }
  error.usage_of = &command;
  return error;
}

// Parses the words of one command line. Each `fail` returns the first usage error met; values
// are checked against their type as they are stored.
class Parser {
 public:
  Parser(const Command& root, std::span<const std::string> words) : m_root(root), m_words(words) {}

  std::expected<ParseResult, ParseExit> run();

 private:
  // What a step of the parse returns: the usage error, help or version that ends the parse
  // there, or nothing to go on.
  using EarlyExit = std::optional<ParseExit>;

  EarlyExit handle_long(std::size_t index);
  EarlyExit handle_short(std::size_t index);
  EarlyExit handle_positional(std::size_t index);
  EarlyExit resolve_pending();
  EarlyExit apply_flag(const Arg& arg);
  EarlyExit store_value(const Arg& arg, std::string_view value);
  EarlyExit extra_word(std::string_view word);
  EarlyExit help_command(std::size_t first);
  UsageError unknown_long(std::string_view name, std::size_t index);
  ArgMatch& entry(const Arg& arg);

  const Command& m_root;
  std::span<const std::string> m_words;
  const Command* m_command = nullptr;
  Matches* m_matches = nullptr;
  ParseResult m_result;
  const Arg* m_pending = nullptr;  // an option still waiting for its value
  int m_next_position = 1;
  bool m_trailing = false;  // after "--": every word is a positional value
};

ArgMatch& Parser::entry(const Arg& arg) {
  for (ArgMatch& match : m_matches->args) {
    if (match.id == arg.id) {
      return match;
    }
  }
  m_matches->args.push_back(ArgMatch{.id = std::string(arg.id)});
  return m_matches->args.back();
}

Parser::EarlyExit Parser::resolve_pending() {
  if (m_pending == nullptr) {
    return std::nullopt;
  }
  const Arg& arg = *m_pending;
  m_pending = nullptr;
  return to_exit(value_error(arg, ""));
}

Parser::EarlyExit Parser::store_value(const Arg& arg, std::string_view value) {
  if (arg.position == 0 && was_given(*m_matches, arg.id)) {
    return to_exit(used_twice(*m_command, arg));
  }
  switch (arg.value_type) {
    case ValueType::text:
      if (!is_utf8(value)) {
        return to_exit(invalid_utf8(*m_command));
      }
      break;
    case ValueType::path:
      if (value.empty()) {
        return to_exit(value_error(arg, ""));
      }
      break;
    case ValueType::choice:
      if (std::find(arg.choices.begin(), arg.choices.end(), value) == arg.choices.end()) {
        return to_exit(value_error(arg, plain(value)));
      }
      break;
    case ValueType::none:
    case ValueType::boolean:
    case ValueType::count:
      break;
  }
  entry(arg).values.emplace_back(value);
  return std::nullopt;
}

Parser::EarlyExit Parser::apply_flag(const Arg& arg) {
  if (EarlyExit pending = resolve_pending()) {
    return pending;
  }
  switch (arg.action) {
    case Action::print_help:
      return ParseExit{render_help(*m_command), Stream::out, Exit::ok};
    case Action::print_version: {
      StyledText text;
      append(text, render_version(m_root));
      return ParseExit{std::move(text), Stream::out, Exit::ok};
    }
    case Action::count: {
      ArgMatch& match = entry(arg);
      if (match.count < 255) {
        ++match.count;
      }
      return std::nullopt;
    }
    case Action::set_true:
      if (was_given(*m_matches, arg.id)) {
        return to_exit(used_twice(*m_command, arg));
      }
      entry(arg).values.emplace_back("true");
      return std::nullopt;
    case Action::store_one:
      break;
  }
  return std::nullopt;
}

UsageError Parser::unknown_long(std::string_view name, std::size_t index) {
  const std::string shown = "--" + plain(name);
  std::optional<std::string> suggestion;
  bool in_command = false;
  const std::vector<std::string_view> here =
      similar_candidates(plain(name), long_names(*m_command));
  if (!here.empty()) {
    suggestion = "--" + std::string(here.back());
  } else {
    // A command later on the line may know the option: the nearest one by position wins.
    std::optional<std::size_t> best_position;
    for (const Command& child : m_command->commands) {
      const std::vector<std::string_view> there =
          similar_candidates(plain(name), long_names(child));
      if (there.empty()) {
        continue;
      }
      for (std::size_t k = index + 1; k < m_words.size(); ++k) {
        if (m_words[k] == child.name) {
          if (!best_position || k - index - 1 < *best_position) {
            best_position = k - index - 1;
            suggestion = std::string(child.name) + " --" + std::string(there.back());
            in_command = true;
          }
          break;
        }
      }
    }
  }
  UsageError error = unknown_argument(*m_command, shown, false);
  if (suggestion && !in_command) {
    error.tips.push_back(styled({{"a similar argument exists: '", Role::none},
                                 {*suggestion, Role::valid},
                                 {"'", Role::none}}));
  }
  if (!suggestion && has_positionals(*m_command)) {
    error.tips.push_back(trailing_value_tip(shown));
  }
  if (suggestion && in_command) {
    error.tips.push_back(
        styled({{"'", Role::none}, {*suggestion, Role::valid}, {"' exists", Role::none}}));
  }
  return error;
}

Parser::EarlyExit Parser::handle_long(std::size_t index) {
  const std::string_view body = std::string_view(m_words[index]).substr(2);
  const std::size_t equals = body.find('=');
  const std::string_view name = body.substr(0, equals);
  const std::optional<std::string_view> attached =
      equals == std::string_view::npos ? std::nullopt
                                       : std::optional<std::string_view>(body.substr(equals + 1));
  const Arg* arg = is_utf8(name) ? find_long(*m_command, name) : nullptr;
  if (arg == nullptr) {
    return to_exit(unknown_long(name, index));
  }
  if (!takes_value(*arg)) {
    if (attached) {
      UsageError error;
      error.message = styled({{"unexpected value '", Role::none},
                              {plain(*attached), Role::invalid},
                              {"' for '", Role::none},
                              {display_arg(*arg), Role::literal},
                              {"' found; no more were expected", Role::none}});
      error.usage_of = m_command;
      return to_exit(error);
    }
    return apply_flag(*arg);
  }
  if (EarlyExit pending = resolve_pending()) {
    return pending;
  }
  if (attached) {
    return store_value(*arg, *attached);
  }
  m_pending = arg;
  return std::nullopt;
}

Parser::EarlyExit Parser::handle_short(std::size_t index) {
  std::string_view rest = std::string_view(m_words[index]).substr(1);
  while (!rest.empty()) {
    const Utf8Step step = decode_utf8(rest);
    if (!step.code_point) {
      return to_exit(unknown_argument(*m_command, "-" + plain(rest), has_positionals(*m_command)));
    }
    const std::string_view letter = rest.substr(0, step.length);
    const Arg* arg = step.length == 1 ? find_short(*m_command, letter[0]) : nullptr;
    rest.remove_prefix(step.length);
    if (arg == nullptr) {
      return to_exit(
          unknown_argument(*m_command, "-" + std::string(letter), has_positionals(*m_command)));
    }
    if (!takes_value(*arg)) {
      if (EarlyExit stop = apply_flag(*arg)) {
        return stop;
      }
      continue;
    }
    if (EarlyExit pending = resolve_pending()) {
      return pending;
    }
    if (rest.empty()) {
      m_pending = arg;
      return std::nullopt;
    }
    // The rest of the cluster is the value; "-d=DIR" means "-dDIR".
    if (rest.front() == '=') {
      rest.remove_prefix(1);
    }
    return store_value(*arg, rest);
  }
  return std::nullopt;
}

Parser::EarlyExit Parser::extra_word(std::string_view word) {
  const std::string shown = plain(word);
  if (m_trailing && is_utf8(word) && find_command(*m_command, word) != nullptr) {
    UsageError error = unknown_argument(*m_command, "--", false);
    error.tips.push_back(styled({{"subcommand '", Role::none},
                                 {shown, Role::valid},
                                 {"' exists; to use it, remove the '", Role::none},
                                 {"--", Role::invalid},
                                 {"' before it", Role::none}}));
    return to_exit(error);
  }
  if (!m_command->commands.empty()) {
    const std::vector<std::string_view> similar =
        similar_candidates(shown, command_words(*m_command));
    if (!similar.empty() || !has_positionals(*m_command)) {
      return to_exit(unrecognized_subcommand(*m_command, shown, similar));
    }
  }
  return to_exit(unknown_argument(*m_command, shown, false));
}

Parser::EarlyExit Parser::handle_positional(std::size_t index) {
  const Arg* arg = find_positional(*m_command, m_next_position);
  if (arg == nullptr) {
    return extra_word(m_words[index]);
  }
  if (!arg->multiple) {
    ++m_next_position;
  }
  return store_value(*arg, m_words[index]);
}

Parser::EarlyExit Parser::help_command(std::size_t first) {
  const Command* command = m_command;
  for (std::size_t k = first; k < m_words.size(); ++k) {
    const std::string& word = m_words[k];
    const Command* child = is_utf8(word) ? find_command(*command, word) : nullptr;
    if (child == nullptr) {
      return to_exit(unrecognized_subcommand(*command, plain(word), {}));
    }
    command = child;
  }
  return ParseExit{render_help(*command), Stream::out, Exit::ok};
}

std::expected<ParseResult, ParseExit> Parser::run() {
  m_command = &m_root;
  m_matches = &m_result.root;
  for (std::size_t index = 0; index < m_words.size(); ++index) {
    const std::string_view word = m_words[index];
    EarlyExit stop;
    if (!m_trailing) {
      const Command* child =
          m_command->commands.empty() || !is_utf8(word) ? nullptr : find_command(*m_command, word);
      if (child != nullptr) {
        if (child->is_help_command) {
          return std::unexpected(*help_command(index + 1));
        }
        if (EarlyExit pending = resolve_pending()) {
          return std::unexpected(std::move(*pending));
        }
        m_result.command = std::string(child->name);
        m_command = child;
        m_matches = &m_result.command_matches;
        m_next_position = 1;
        continue;
      }
      if (word == "--") {
        m_trailing = true;
        continue;
      }
      if (word.starts_with("--")) {
        stop = handle_long(index);
      } else if (word.starts_with("-") && word.size() > 1) {
        stop = handle_short(index);
      } else if (m_pending != nullptr) {
        const Arg& arg = *m_pending;
        m_pending = nullptr;
        stop = store_value(arg, word);
      } else {
        stop = handle_positional(index);
      }
    } else {
      stop = handle_positional(index);
    }
    if (stop) {
      return std::unexpected(std::move(*stop));
    }
  }
  if (EarlyExit pending = resolve_pending()) {
    return std::unexpected(std::move(*pending));
  }
  UsageError missing;
  append(missing.message, "the following required arguments were not provided:");
  bool any_missing = false;
  for (const Arg& arg : m_command->args) {
    if (arg.required && !was_given(*m_matches, arg.id)) {
      append(missing.message, "\n  ");
      append(missing.message, display_arg(arg), Role::valid);
      any_missing = true;
    }
  }
  if (any_missing) {
    missing.usage_of = m_command;
    return std::unexpected(to_exit(missing));
  }
  return std::move(m_result);
}

}  // namespace

std::expected<ParseResult, ParseExit> parse_command_line(const Command& root,
                                                         std::span<const std::string> words) {
  return Parser(root, words).run();
}

}  // namespace ravo
