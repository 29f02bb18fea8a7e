/*
 * Turns the grammar into the facts and text that the shell renderers build their scripts from. A
 * renderer flattens the command tree with `command_nodes`, uses the ids as keys in its script, and
 * asks `value_completion` and the dash-name functions what to offer for each argument. Words the
 * script must recognise include hidden ones, while words it offers come from the visible ones
 * only. Nothing here keeps state, but many results point into the grammar, which must outlive
 * them.
 */
#include "completion/completion.hpp"

#include <cstddef>
#include <utility>

namespace ravo {

// The help command is tested first, so its positional arguments complete to command names whatever
// their type or hint. A choice type likewise wins over the hint.
ValueCompletion value_completion(const Command& owner, const Arg& arg) {
  if (owner.is_help_command && arg.position > 0) {
    return ValueCompletion::command_names;
  }
  if (arg.value_type == ValueType::choice) {
    return ValueCompletion::choices;
  }
  switch (arg.value_hint) {
    case ValueHint::none:
      return ValueCompletion::nothing;
    case ValueHint::directory:
      return ValueCompletion::directories;
    case ValueHint::location:
      return ValueCompletion::location_names;
    case ValueHint::location_or_directory:
      return ValueCompletion::locations_and_directories;
  }
  return ValueCompletion::nothing;
}

// Compares addresses, not contents, so `owner` must be the object inside the grammar: a copy of
// the root would be treated as a command below it.
DashNames dash_names(const Command& root, const Command& owner) {
  // The default travel reads the raw arguments, so "--" would be its target.
  return &owner == &root ? DashNames::left_out : DashNames::after_separator;
}

// The helpers in the bash and elvish scripts compare their argument with "separator", so that word
// has to change here and there together.
std::string_view dash_names_word(DashNames mode) {
  switch (mode) {
    case DashNames::after_separator:
      return "separator";
    case DashNames::left_out:
      return "left-out";
  }
  return "left-out";
}

std::vector<std::string_view> all_words(const Command& command) {
  std::vector<std::string_view> words{command.name};
  for (const Alias& alias : command.aliases) {
    words.push_back(alias.name);
  }
  return words;
}

std::vector<std::string> option_words(const Arg& arg) {
  std::vector<std::string> words;
  if (arg.short_name != 0) {
    words.push_back(std::string("-") + arg.short_name);
  }
  if (!arg.long_name.empty()) {
    words.push_back("--" + std::string(arg.long_name));
  }
  return words;
}

std::vector<std::string> offered_option_words(const Command& command) {
  std::vector<std::string> words;
  for (const Arg* arg : visible_options(command)) {
    for (std::string& word : option_words(*arg)) {
      words.push_back(std::move(word));
    }
  }
  return words;
}

std::vector<std::string_view> offered_child_words(const Command& command) {
  std::vector<std::string_view> words;
  for (const Command& child : command.commands) {
    for (const std::string_view word : visible_names(child)) {
      words.push_back(word);
    }
  }
  return words;
}

bool offers_dashed_names(const Command& root, const Command& owner, const Arg& arg) {
  const ValueCompletion kind = value_completion(owner, arg);
  return (kind == ValueCompletion::location_names ||
          kind == ValueCompletion::locations_and_directories) &&
         dash_names(root, owner) == DashNames::after_separator;
}

// Position 0 marks a named argument; positional ones count from 1.
std::vector<const Arg*> value_options(const Command& command) {
  std::vector<const Arg*> options;
  for (const Arg& arg : command.args) {
    if (arg.position == 0 && takes_value(arg)) {
      options.push_back(&arg);
    }
  }
  return options;
}

// When several placeholders match at one spot, the first listed wins. A placeholder must not be
// empty: it would match without moving `i`, and the loop would not end.
std::string substitute(std::string_view text, std::initializer_list<Replacement> replacements) {
  std::string result;
  std::size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    for (const Replacement& r : replacements) {
      if (text.substr(i).starts_with(r.placeholder)) {
        result += r.value;
        i += r.placeholder.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      result += text[i];
      ++i;
    }
  }
  return result;
}

// Works byte by byte, so a two-byte UTF-8 character becomes "__". Different texts can give the
// same result, as "a-b" and "a_b" do.
std::string identifier(std::string_view text) {
  std::string id;
  for (const char c : text) {
    const bool word_char =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    id += word_char ? c : '_';
  }
  return id;
}

std::vector<CommandNode> command_nodes(const Command& grammar, std::string_view program) {
  std::vector<CommandNode> nodes{{&grammar, identifier(program), {}}};
  // Index-based: appending moves the vector, and each node's children go right after it.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // A copy, because the insertions below may move the elements and leave a reference dangling.
    const CommandNode parent = nodes[i];
    std::size_t insert_at = i + 1;
    for (const Command& child : parent.command->commands) {
      // With children push and pop, the root puts them at 1 and 2; push's own children then go in
      // at 2, ahead of pop. Advancing `insert_at` keeps siblings in grammar order.
      nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(insert_at),
                   CommandNode{&child, parent.id + "__" + identifier(child.name), parent.id});
      ++insert_at;
    }
  }
  return nodes;
}

}  // namespace ravo
