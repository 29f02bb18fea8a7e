/*
 * Looks up words, option letters and positions in a command-line grammar, and picks out the parts
 * of a command that are shown to a reader. with_help completes a declared tree with the help flags
 * and the help command; the lookups scan whatever tree they are given in declaration order and
 * keep no state. The pointers they return lead into that tree, so it must outlive them and its
 * vectors must not grow meanwhile.
 */
#include "cli/grammar.hpp"

#include <algorithm>

namespace ravo {
namespace {

// The flag that every command but the help command gets from the parser, listed last.
Arg help_flag() {
  return Arg{.id = "help",
             .short_name = 'h',
             .long_name = "help",
             .action = Action::print_help,
             .help = "Print help"};
}

// The argument is optional and repeatable, so usage lines show it as [COMMAND]... with square
// brackets.
Command help_command() {
  return Command{.name = "help",
                 .usage_name = "ravo help",
                 .about = "Print this message or the help of the given subcommand(s)",
                 .args = {Arg{.id = "subcommand",
                              .position = 1,
                              .multiple = true,
                              .value_name = "COMMAND",
                              .value_type = ValueType::text,
                              .help = "Print help for the subcommand(s)"}},
                 .is_help_command = true};
}

}  // namespace

Command with_help(Command root) {
  root.args.push_back(help_flag());
  for (Command& c : root.commands) {
    c.args.push_back(help_flag());
  }
  // Added after the loop, so the help command gets no help flag of its own.
  root.commands.push_back(help_command());
  return root;
}

const Command* find_command(const Command& parent, std::string_view word) {
  // One child's name and aliases are tried before the next child, so if two children share a word,
  // the one declared first wins.
  for (const Command& c : parent.commands) {
    if (c.name == word) {
      return &c;
    }
    for (const Alias& alias : c.aliases) {
      if (alias.name == word) {
        return &c;
      }
    }
  }
  return nullptr;
}

const Arg* find_long(const Command& command, std::string_view name) {
  for (const Arg& a : command.args) {
    // Without the empty check, an empty `name` would match the first option that has only a short
    // form.
    if (a.position == 0 && !a.long_name.empty() && a.long_name == name) {
      return &a;
    }
  }
  return nullptr;
}

const Arg* find_short(const Command& command, char letter) {
  for (const Arg& a : command.args) {
    // Zero means no short form, so a `letter` of 0 finds nothing rather than an option with only a
    // long name.
    if (a.position == 0 && a.short_name != 0 && a.short_name == letter) {
      return &a;
    }
  }
  return nullptr;
}

const Arg* find_positional(const Command& command, int position) {
  for (const Arg& a : command.args) {
    if (a.position == position) {
      return &a;
    }
  }
  return nullptr;
}

std::vector<const Arg*> positional_chain(const Command& command) {
  std::vector<const Arg*> found;
  // A nullptr ends the loop, so declared positions 1, 2 and 4 give a chain of two.
  for (int position = 1; const Arg* arg = find_positional(command, position); ++position) {
    found.push_back(arg);
  }
  return found;
}

std::vector<const Arg*> visible_positionals(const Command& command) {
  std::vector<const Arg*> found;
  for (const Arg& arg : command.args) {
    if (arg.position > 0 && !arg.hidden) {
      found.push_back(&arg);
    }
  }
  // Unlike in positional_chain, a gap drops nothing: positions 4, 1 and 2 come out as 1, 2, 4.
  std::stable_sort(found.begin(), found.end(),
                   [](const Arg* a, const Arg* b) { return a->position < b->position; });
  return found;
}

std::vector<const Arg*> visible_options(const Command& command) {
  std::vector<const Arg*> found;
  for (const Arg& arg : command.args) {
    if (arg.position == 0 && !arg.hidden) {
      found.push_back(&arg);
    }
  }
  return found;
}

std::vector<const Command*> visible_commands(const Command& command) {
  std::vector<const Command*> found;
  for (const Command& child : command.commands) {
    found.push_back(&child);
  }
  return found;
}

std::vector<std::string_view> visible_names(const Command& command) {
  // The command's own name must stay first, since alias_annotation removes the first entry to keep
  // only aliases.
  std::vector<std::string_view> names{command.name};
  for (const Alias& alias : command.aliases) {
    if (alias.visible) {
      names.push_back(alias.name);
    }
  }
  return names;
}

bool takes_value(const Arg& arg) {
  return arg.action == Action::store_one;
}

std::string_view value_name_of(const Arg& arg) {
  return arg.value_name.empty() ? arg.id : arg.value_name;
}

}  // namespace ravo
