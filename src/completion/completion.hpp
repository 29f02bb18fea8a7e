// Shell completion scripts: the supported shells, their script files, and the script text that
// each shell's renderer derives from the command-line grammar.
#pragma once

#include "cli/grammar.hpp"
#include "util/io_error.hpp"

#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravo {

/// A shell that ravo writes completion scripts for.
enum class Shell { bash, elvish, fish, powershell, zsh };

/// A shell's name (as --shell takes it) and its script file name, "{}" standing for the program.
struct ShellInfo {
  Shell shell;
  std::string_view name;
  std::string_view file_template;
};

/// Every supported shell, in the order of their names.
extern const std::vector<ShellInfo> k_shells;

/// The table entry of `shell`.
const ShellInfo& shell_info(Shell shell);

/// The shell whose name is exactly `name`, or nothing.
std::optional<Shell> shell_from_name(std::string_view name);

/// The shell named by the value of SHELL: the last path component without its final extension
/// must be one of the known names (PowerShell also answers to powershell_ise and pwsh). Nothing
/// when SHELL is unset (`value` absent), names no component, or names an unknown shell.
std::optional<Shell> detect_shell(std::optional<std::string_view> value);

/// The script file name of `shell` for `program`, such as "_ravo" for zsh.
std::string script_file_name(Shell shell, std::string_view program);

/// The completion script of `shell` for `program`, describing everything `grammar` offers.
std::string generate_completion(Shell shell, const Command& grammar, std::string_view program);

/// Where writing a script failed: opening (creating) the file, or writing its text.
enum class ScriptStage { open, write };

/// A failed script write: the stage and the operating-system error.
struct ScriptError {
  ScriptStage stage;
  IoError error;
};

/// Writes the script of `shell` into `dir` (created or truncated, mode 0666 less the umask) and
/// returns the path written. A link, or anything but a regular file of the user's own, at the
/// script's name fails the open stage (ELOOP, EPERM) and is left as it is.
std::expected<std::string, ScriptError> write_completion_script(Shell shell, const Command& grammar,
                                                                std::string_view program,
                                                                std::string_view dir);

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

/// What the value of `arg`, declared on `owner` within `root`, completes to.
ValueCompletion value_completion(const Command& root, const Command& owner, const Arg& arg);

/// How names that begin with "-" are offered for the positional arguments of `owner` within
/// `root`.
DashNames dash_names(const Command& root, const Command& owner);

/// The word that names `mode` to the location-name helpers of the generated scripts:
/// "separator" or "left-out".
std::string_view dash_names_word(DashNames mode);

/// The words that select `command` and are offered: its name, then its visible aliases.
std::vector<std::string_view> offered_words(const Command& command);

/// Every word that selects `command`, hidden aliases included (what a script must recognise).
std::vector<std::string_view> all_words(const Command& command);

/// The named arguments of `command` that are offered (not hidden), in declaration order.
std::vector<const Arg*> offered_options(const Command& command);

/// The positional arguments of `command`, by position.
std::vector<const Arg*> positionals(const Command& command);

/// The words that give a named argument: "-x" and "--long", whichever it has, in that order.
std::vector<std::string> option_words(const Arg& arg);

/// The named arguments of `command` that take a value, hidden ones included.
std::vector<const Arg*> value_options(const Command& command);

/// A command of the grammar as the scripts track it: `id` is the program's identifier for the
/// root and the parent's id, "__" and the command's identifier below it.
struct CommandNode {
  const Command* command;
  std::string id;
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

/// `text` as one word in POSIX single quotes (bash and zsh): each ' becomes '\''.
std::string posix_quoted(std::string_view text);

// One renderer per shell; each reads only `grammar`.

/// The bash script: a `complete -F` function.
std::string render_bash(const Command& grammar, std::string_view program);

/// The zsh script: a `#compdef` function built on _arguments and _describe.
std::string render_zsh(const Command& grammar, std::string_view program);

/// The fish script: `complete -c` rules.
std::string render_fish(const Command& grammar, std::string_view program);

/// The elvish script: an arg-completer.
std::string render_elvish(const Command& grammar, std::string_view program);

/// The PowerShell script: a native argument completer.
std::string render_powershell(const Command& grammar, std::string_view program);

}  // namespace ravo
