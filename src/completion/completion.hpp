// What the completion renderers share: how the grammar is read for completion, and the pieces
// of text that every script is made of.
#pragma once

#include "cli/grammar.hpp"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravo {

// What the renderers share: how the grammar is read for completion.

/// What a value position completes to.
enum class ValueCompletion {
  nothing,                    // free text: no candidates
  choices,                    // the argument's fixed choices
  directories,                // directory names only
  location_names,             // the names stored by ravo, fetched from ravo itself
  locations_and_directories,  // stored names and directory names: an argument taking either
  command_names,              // the names of the root's commands (the help command's argument)
};

/// How a stored name that begins with "-", which the parser would take for an option, is
/// offered where location names are.
enum class DashNames {
  after_separator,  // after "--", inserted with the name unless the line has one already
  left_out,         // never: the program's own argument, which takes no "--" before a name
};

/// The environment variable that makes ravo print its location names and exit.
inline constexpr std::string_view k_location_names_variable = "RAVO_COMPLETE_LOCATIONS";

/// What the value of `arg`, declared on `owner`, completes to.
ValueCompletion value_completion(const Command& owner, const Arg& arg);

/// How names that begin with "-" are offered for the positional arguments of `owner` within
/// `root`.
DashNames dash_names(const Command& root, const Command& owner);

/// The word that names `mode` to the location-name helpers of the generated scripts:
/// "separator" or "left-out".
std::string_view dash_names_word(DashNames mode);

/// Every word that selects `command`, hidden aliases included (what a script must recognise).
std::vector<std::string_view> all_words(const Command& command);

/// The words that give a named argument: "-x" and "--long", whichever it has, in that order.
std::vector<std::string> option_words(const Arg& arg);

/// The words of every visible named argument of `command`, in display order, each as
/// `option_words` gives them.
std::vector<std::string> offered_option_words(const Command& command);

/// The visible names of every child of `command`, child by child, each as `visible_names` gives
/// them.
std::vector<std::string_view> offered_child_words(const Command& command);

/// True when names that begin with "-" are offered (after "--") at the value of `arg`, declared
/// on `owner` within `root`: where location names are, but not for the program's own argument.
bool offers_dashed_names(const Command& root, const Command& owner, const Arg& arg);

/// The named arguments of `command` that take a value, hidden ones included.
std::vector<const Arg*> value_options(const Command& command);

/// A command of the grammar as the scripts track it: `id` is the program's identifier for the
/// root and the parent's id, "__" and the command's identifier below it; `parent_id` is empty
/// for the root.
struct CommandNode {
  const Command* command;
  std::string id;
  std::string parent_id;
};

/// Every command of `grammar`, the root first, then each command before its children.
std::vector<CommandNode> command_nodes(const Command& grammar, std::string_view program);

/// A placeholder and its replacement, for `substitute`.
struct Replacement {
  std::string_view placeholder;
  std::string_view value;
};

/// `text` with every placeholder replaced, left to right; replaced text is not scanned again.
std::string substitute(std::string_view text, std::initializer_list<Replacement> replacements);

/// A shell-safe identifier made of `text` (letters, digits and underscores; others become "_").
std::string identifier(std::string_view text);

}  // namespace ravo
