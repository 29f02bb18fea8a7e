/*
 * Walks the words of a command line from left to right and gives either the values stored by
 * argument id or the text that ends the run. run() tries each word as a command, then passes it to
 * the long, short or positional handler; a handler returns nothing to go on, or a ParseExit that
 * run() hands out at once. They share the current command, its match list, the next position and
 * the option still waiting for a value. That option is settled before another option is applied or
 * a command is entered, and required arguments are checked after the last word.
 */
#include "cli/parser.hpp"

#include "cli/help.hpp"
#include "cli/suggest.hpp"
#include "cli/usage_errors.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace ravo {
namespace {

// Names and aliases go into one list, so a mistyped alias can be suggested as well as a mistyped
// name.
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
    // Position 0 marks an option or flag; positionals count from 1. An argument with only a short
    // name has nothing to compare with a long one.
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

// The tips of an unknown argument that begins with `-`: the trailing-value tip where the
// command takes positionals.
std::vector<StyledText> dash_word_tips(const Command& command, std::string_view shown) {
  if (!has_positionals(command)) {
    return {};
  }
  return {trailing_value_tip(shown)};
}

// Parses the words of one command line. Each step returns the usage error, help or version that
// ends the parse there, or nothing to go on; values are checked against their type as they are
// stored.
class Parser {
 public:
  Parser(const Command& root, std::span<const std::string> words) : m_root(root), m_words(words) {}

  std::expected<ParseResult, ParseExit> run();

 private:
  std::optional<ParseExit> handle_long(std::size_t index);
  std::optional<ParseExit> handle_short(std::size_t index);
  std::optional<ParseExit> handle_positional(std::size_t index);
  std::optional<ParseExit> resolve_pending();
  std::optional<ParseExit> apply_flag(const Arg& arg);
  std::optional<ParseExit> store_value(const Arg& arg, std::string_view value);
  std::optional<ParseExit> extra_word(std::string_view word);
  std::optional<ParseExit> help_command(std::size_t first);
  ParseExit unknown_long(std::string_view name, std::size_t index);
  ArgMatch& entry(const Arg& arg);

  // The grammar and the words are borrowed. ParseResult::command points into the grammar, so the
  // grammar must outlive the result too.
  const Command& m_root;
  std::span<const std::string> m_words;
  const Command* m_command = nullptr;
  // Points at one of the two match lists inside m_result, so a Parser must not be copied or moved
  // while it runs.
  Matches* m_matches = nullptr;
  ParseResult m_result;
  const Arg* m_pending = nullptr;  // an option still waiting for its value
  // Counts from 1 within the current command.
  int m_next_position = 1;
  bool m_trailing = false;  // after "--": every word is a positional value
};

// Finds the entry of the argument or appends an empty one, so repeated values collect under one
// id. The reference holds only until the next append, which may move the vector's elements.
ArgMatch& Parser::entry(const Arg& arg) {
  for (ArgMatch& match : m_matches->args) {
    if (match.id == arg.id) {
      return match;
    }
  }
  m_matches->args.push_back(ArgMatch{.id = std::string(arg.id)});
  return m_matches->args.back();
}

// An option still waiting when this is called got no value. The empty bad value makes value_error
// say that none was supplied.
std::optional<ParseExit> Parser::resolve_pending() {
  if (m_pending == nullptr) {
    return std::nullopt;
  }
  const Arg& arg = *m_pending;
  m_pending = nullptr;
  return value_error(arg, "");
}

std::optional<ParseExit> Parser::store_value(const Arg& arg, std::string_view value) {
  // Positionals are exempt because one that takes multiple values comes through here once for each
  // of them.
  if (arg.position == 0 && was_given(*m_matches, arg.id)) {
    return used_twice(*m_command, arg);
  }
  switch (arg.value_type) {
    case ValueType::text:
      if (!is_utf8(value)) {
        return invalid_utf8(*m_command);
      }
      break;
    // Paths are not checked for UTF-8, so their bytes are kept as typed; only an empty one is
    // refused.
    case ValueType::path:
      if (value.empty()) {
        return value_error(arg, "");
      }
      break;
    case ValueType::choice:
      // The match is exact, including case. An empty value that is not a choice is reported as a
      // missing value.
      if (std::find(arg.choices.begin(), arg.choices.end(), value) == arg.choices.end()) {
        return value_error(arg, plain(value));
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

std::optional<ParseExit> Parser::apply_flag(const Arg& arg) {
  // This comes before the action, so in "--dir --help", where --dir takes a value, the missing
  // value is reported and no help is shown.
  if (std::optional<ParseExit> pending = resolve_pending()) {
    return pending;
  }
  switch (arg.action) {
    case Action::print_help:
      // Help is for the command entered so far, while the version below is taken from the root.
      return ParseExit{render_help(*m_command), Stream::out, Exit::ok};
    case Action::print_version: {
      StyledText text;
      append(text, render_version(m_root));
      return ParseExit{std::move(text), Stream::out, Exit::ok};
    }
    case Action::count: {
      ArgMatch& match = entry(arg);
      // Stopping at 255 keeps the 8-bit counter from wrapping to 0.
      if (match.count < 255) {
        ++match.count;
      }
      return std::nullopt;
    }
    case Action::set_true:
      if (was_given(*m_matches, arg.id)) {
        return used_twice(*m_command, arg);
      }
      entry(arg).values.emplace_back("true");
      return std::nullopt;
    case Action::store_one:
      break;
  }
  return std::nullopt;
}

// Picks one kind of tip, in this order: the closest long option of the current command, a command
// later on the line with a similar option, then the trailing-value tip if the command takes
// positionals.
ParseExit Parser::unknown_long(std::string_view name, std::size_t index) {
  const std::string shown = "--" + plain(name);
  const std::vector<std::string_view> here =
      similar_candidates(plain(name), long_names(*m_command));
  if (!here.empty()) {
    return unknown_argument(*m_command, shown,
                            {similar_tip("argument", "--" + std::string(here.back()))});
  }
  // A command later on the line may know the option: the nearest one by position wins.
  std::optional<std::string> suggestion;
  std::optional<std::size_t> best_position;
  for (const Command& child : m_command->commands) {
    const std::vector<std::string_view> there = similar_candidates(plain(name), long_names(child));
    if (there.empty()) {
      continue;
    }
    for (std::size_t k = index + 1; k < m_words.size(); ++k) {
      if (m_words[k] == child.name) {
        // The distance is the number of words between the option and the command: with the option
        // at index 0 and the command at index 2 it is 1. The scan stops at the first occurrence,
        // which is the nearest for that command.
        if (!best_position || k - index - 1 < *best_position) {
          best_position = k - index - 1;
          suggestion = std::string(child.name) + " --" + std::string(there.back());
        }
        break;
      }
    }
  }
  if (suggestion) {
    return unknown_argument(
        *m_command, shown,
        {styled_text({{"'", Role::none}, {*suggestion, Role::valid}, {"' exists", Role::none}})});
  }
  return unknown_argument(*m_command, shown, dash_word_tips(*m_command, shown));
}

std::optional<ParseExit> Parser::handle_long(std::size_t index) {
  // Only the first '=' splits the word: "--dir=a=b" has the name "dir" and the value "a=b". With
  // "--dir=" the attached value is present but empty, which differs from having no '=' at all.
  const std::string_view body = std::string_view(m_words[index]).substr(2);
  const std::size_t equals = body.find('=');
  const std::string_view name = body.substr(0, equals);
  const std::optional<std::string_view> attached =
      equals == std::string_view::npos ? std::nullopt
                                       : std::optional<std::string_view>(body.substr(equals + 1));
  const Arg* arg = is_utf8(name) ? find_long(*m_command, name) : nullptr;
  if (arg == nullptr) {
    return unknown_long(name, index);
  }
  if (!takes_value(*arg)) {
    if (attached) {
      return unexpected_value(*m_command, *arg, plain(*attached));
    }
    return apply_flag(*arg);
  }
  // Only one option can wait at a time, so the earlier one must be settled before m_pending is set
  // again or this value is stored.
  if (std::optional<ParseExit> pending = resolve_pending()) {
    return pending;
  }
  if (attached) {
    return store_value(*arg, *attached);
  }
  // run() stores the next word as the value unless that word is handled as a command, an option or
  // "--". A value such as "-x" must therefore be attached with '='.
  m_pending = arg;
  return std::nullopt;
}

// Reads a cluster one character at a time. If v is a count and d takes a value, "-vvdDIR" counts v
// twice and then stores "DIR" for d, because an option with a value uses up the rest of the word.
std::optional<ParseExit> Parser::handle_short(std::size_t index) {
  std::string_view rest = std::string_view(m_words[index]).substr(1);
  while (!rest.empty()) {
    const Utf8Step step = decode_utf8(rest);
    // Past an invalid sequence the letters cannot be told apart, so the whole remainder is shown
    // in the error.
    if (!step.code_point) {
      const std::string shown = "-" + plain(rest);
      return unknown_argument(*m_command, shown, dash_word_tips(*m_command, shown));
    }
    const std::string_view letter = rest.substr(0, step.length);
    // Short names are compared as a single byte, so a longer character is unknown without a
    // lookup.
    const Arg* arg = step.length == 1 ? find_short(*m_command, letter[0]) : nullptr;
    rest.remove_prefix(step.length);
    if (arg == nullptr) {
      const std::string shown = "-" + std::string(letter);
      return unknown_argument(*m_command, shown, dash_word_tips(*m_command, shown));
    }
    if (!takes_value(*arg)) {
      if (std::optional<ParseExit> stop = apply_flag(*arg)) {
        return stop;
      }
      continue;
    }
    if (std::optional<ParseExit> pending = resolve_pending()) {
      return pending;
    }
    if (rest.empty()) {
      m_pending = arg;
      return std::nullopt;
    }
    // The rest of the cluster is the value; "-d=DIR" means "-dDIR".
    if (rest.front() == '=') {
      // Just one '=' is dropped: "-d==x" stores "=x", and "-d=" passes on an empty value.
      rest.remove_prefix(1);
    }
    return store_value(*arg, rest);
  }
  return std::nullopt;
}

// Chooses the error for a word that no positional can take. After "--" a command's name gets the
// tip to remove the separator. Otherwise the word counts as a mistyped command if one is similar
// or if the command takes no positionals, and as an unexpected argument if not.
std::optional<ParseExit> Parser::extra_word(std::string_view word) {
  const std::string shown = plain(word);
  if (m_trailing && is_utf8(word) && find_command(*m_command, word) != nullptr) {
    return subcommand_after_separator(*m_command, shown);
  }
  if (!m_command->commands.empty()) {
    const std::vector<std::string_view> similar =
        similar_candidates(shown, command_words(*m_command));
    if (!similar.empty() || !has_positionals(*m_command)) {
      return unrecognized_subcommand(*m_command, shown, similar);
    }
  }
  return unknown_argument(*m_command, shown);
}

std::optional<ParseExit> Parser::handle_positional(std::size_t index) {
  const Arg* arg = find_positional(*m_command, m_next_position);
  if (arg == nullptr) {
    return extra_word(m_words[index]);
  }
  // A positional with multiple values keeps its position, so the positional words that follow go
  // to it as well.
  if (!arg->multiple) {
    ++m_next_position;
  }
  return store_value(*arg, m_words[index]);
}

// Each further word goes one level down the grammar, and with no words left the current command's
// help is given. Every path returns a ParseExit, which run() relies on when it dereferences the
// result unchecked.
std::optional<ParseExit> Parser::help_command(std::size_t first) {
  const Command* command = m_command;
  for (std::size_t k = first; k < m_words.size(); ++k) {
    const std::string& word = m_words[k];
    const Command* child = is_utf8(word) ? find_command(*command, word) : nullptr;
    if (child == nullptr) {
      return unrecognized_subcommand(*command, plain(word), {});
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
    std::optional<ParseExit> stop;
    if (!m_trailing) {
      // Commands are looked up first, so a word that names one is never taken as the value of a
      // waiting option; that option is then reported as lacking its value.
      const Command* child =
          m_command->commands.empty() || !is_utf8(word) ? nullptr : find_command(*m_command, word);
      if (child != nullptr) {
        if (child->is_help_command) {
          return std::unexpected(*help_command(index + 1));
        }
        if (std::optional<ParseExit> pending = resolve_pending()) {
          return std::unexpected(std::move(*pending));
        }
        m_result.command = child;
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
        // A lone "-" does not get here; it goes on as an option's value or a positional.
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
  if (std::optional<ParseExit> pending = resolve_pending()) {
    return std::unexpected(std::move(*pending));
  }
  // All missing arguments are gathered for a single message. The check covers the command entered
  // last, with its own matches.
  std::vector<const Arg*> missing;
  for (const Arg& arg : m_command->args) {
    if (arg.required && !was_given(*m_matches, arg.id)) {
      missing.push_back(&arg);
    }
  }
  if (!missing.empty()) {
    return std::unexpected(missing_arguments(*m_command, missing));
  }
  // This empties m_result, so a Parser serves for one run.
  return std::move(m_result);
}

}  // namespace

std::expected<ParseResult, ParseExit> parse_command_line(const Command& root,
                                                         std::span<const std::string> words) {
  return Parser(root, words).run();
}

}  // namespace ravo
