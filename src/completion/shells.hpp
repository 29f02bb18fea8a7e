// The shells that ravo works with: the shell function (wrapper) each has, the completion script
// most have, where an install puts them, and telling the user's shell from SHELL.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravo {

/// A shell that ravo has a shell function for; all but POSIX sh (`sh`) also get completion.
enum class Shell { bash, elvish, fish, powershell, sh, zsh };

/// How a shell reads a single-quoted word, and so how text is put inside its single quotes.
enum class Quoting {
  posix,       // ' is written '\''
  fish,        // \ and ' are escaped with a backslash
  elvish,      // ' is written twice
  powershell,  // ', and the typographic single quotes, are written twice
};

/// One row of the shell table. In file names and lines, "{}" stands for the program, or for the
/// path of the function's file in `load_line` (twice: it loads the file only while it is there).
struct ShellInfo {
  Shell shell;
  std::string_view name;           // as --shell takes it and SHELL names it
  std::string_view title;          // as the manual names the shell
  Quoting quoting;                 // of the script and of the paths in the function
  std::string_view function_file;  // the extension of shell/ravo.EXT, installed as init.EXT
  std::string_view startup;        // the manual's "bash, in ~/.bashrc": where the line goes
  std::string_view load_line;      // what loads the function there
  // Completion; an empty `file_template` means the shell has none.
  std::string_view file_template;       // the script's name as shell-complete writes it
  std::string_view install_dir;         // where an install puts it, under share
  std::string_view system_install_dir;  // the same for an install into /usr, when it differs
  std::string_view install_name;        // the script's name there
};

/// Every supported shell, in the order of their names. Help, completion, the install, the
/// package and the manual all follow this table.
extern const std::vector<ShellInfo> k_shells;

/// True when ravo writes a completion script for the shell of `info`.
bool has_completion(const ShellInfo& info);

/// The names of the shells that have completion, in the table's order: what --shell takes.
std::vector<std::string_view> shell_names();

/// The table entry of `shell`.
const ShellInfo& shell_info(Shell shell);

/// The shell with completion whose name is exactly `name`, or nothing.
std::optional<Shell> shell_from_name(std::string_view name);

/// The shell named by the value of SHELL: the last path component without its final extension
/// must be the name of a shell with completion (PowerShell also answers to powershell_ise and
/// pwsh). Nothing when SHELL is unset (`value` absent), names no component, or names an unknown
/// shell.
std::optional<Shell> detect_shell(std::optional<std::string_view> value);

/// The script file name of `shell` for `program`, such as "_ravo" for zsh.
std::string script_file_name(Shell shell, std::string_view program);

/// `text` as one word in the single quotes of `quoting`.
std::string shell_quoted(Quoting quoting, std::string_view text);

/// `text` as one word in POSIX single quotes (bash and zsh): each ' becomes '\''.
std::string posix_quoted(std::string_view text);

/// `text` in elvish single quotes, where a quote is written twice.
std::string elvish_quoted(std::string_view text);

/// `text` in fish single quotes, where a backslash and a quote are escaped with a backslash.
std::string fish_quoted(std::string_view text);

/// `text` in PowerShell single quotes, where a quote is written twice; PowerShell's strings also
/// end at the typographic single quotes (U+2018 to U+201B), which are doubled as well.
std::string powershell_quoted(std::string_view text);

}  // namespace ravo
