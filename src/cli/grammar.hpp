// The command-line grammar as data: commands, aliases, arguments, help texts and handlers. The
// parser, the help and error texts, the completion scripts and the run's dispatch all read it.
#pragma once

#include "report/fatal.hpp"
#include "store/location_use.hpp"

#include <string_view>
#include <vector>

namespace ravo {

struct Run;

/// A command's handler (src/commands): does what the command asks of `run`, prints, changes
/// the store, and says how the run ends.
using Handler = Ending (*)(const Run& run);

/// What an argument does when it is given.
enum class Action { store_one, set_true, count, print_version, print_help };

/// The kind of value an argument holds.
enum class ValueType { none, text, path, choice, boolean, count };

/// What a value names, for completion scripts; no effect on parsing.
enum class ValueHint {
  none,
  directory,              // a directory
  location,               // the name of a stored location
  location_or_directory,  // a stored location's name, or else a directory
};

/// One argument of a command: a positional (`position` > 0) or a named option.
struct Arg {
  std::string_view id;
  int position = 0;  // 1, 2, ... for positionals; 0 for named arguments
  char short_name = 0;
  std::string_view long_name;
  Action action = Action::store_one;
  bool required = false;
  bool hidden = false;
  bool multiple = false;        // takes any number of words (the help command's argument)
  std::string_view value_name;  // placeholder; the id when empty
  ValueType value_type = ValueType::none;
  std::vector<std::string_view> choices;  // for ValueType::choice, in display order
  ValueHint value_hint = ValueHint::none;
  std::string_view help;
};

/// An alternative word for a command; hidden ones are accepted but never listed.
struct Alias {
  std::string_view name;
  bool visible = true;
};

/// A command declaration; the root is the program itself.
struct Command {
  std::string_view name;
  std::string_view usage_name;  // what usage lines start with: "ravo" or "ravo set"
  std::string_view version;     // root only
  std::string_view about;
  std::string_view after_help;
  std::vector<Alias> aliases;
  std::vector<Arg> args;
  std::vector<Command> commands;
  bool is_help_command = false;
  Handler handle = nullptr;  // none for the help command, which the parser answers itself
  // What the handler does with the named locations: a command that only reads them lets a large
  // store leave its entries unread.
  LocationUse locations = LocationUse::read;
};

/// `root` with what the parser provides itself: a help flag on the root and on each of its
/// commands, after their declared arguments, and the help command after the declared commands.
Command with_help(Command root);

/// The child command selected by `word` (its name or any alias, hidden ones included).
const Command* find_command(const Command& parent, std::string_view word);

/// The named argument with long form `name`, or nullptr.
const Arg* find_long(const Command& command, std::string_view name);

/// The named argument with short form `letter`, or nullptr.
const Arg* find_short(const Command& command, char letter);

/// The positional argument at `position` (1-based), or nullptr.
const Arg* find_positional(const Command& command, int position);

/// The positional arguments that the parser fills, by position: 1, 2, ... up to the first
/// position that `command` does not declare. Hidden ones included.
std::vector<const Arg*> positional_chain(const Command& command);

// What help, usage lines, completion and the manual page show of a command.

/// The positional arguments of `command` that are shown (not hidden), by position.
std::vector<const Arg*> visible_positionals(const Command& command);

/// The named arguments of `command` that are shown (not hidden), in the order of declaration.
std::vector<const Arg*> visible_options(const Command& command);

/// The children of `command`, in the order of declaration.
std::vector<const Command*> visible_commands(const Command& command);

/// The names of `command` that are shown: its name, then its visible aliases.
std::vector<std::string_view> visible_names(const Command& command);

/// True when the argument takes a value (store-one-value action).
bool takes_value(const Arg& arg);

/// The placeholder of a value: the value name, or the id when none is declared.
std::string_view value_name_of(const Arg& arg);

}  // namespace ravo
