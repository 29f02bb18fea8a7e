// The shell table: the shells that ravo works with, each in one row with its shell function
// (shell/ravo.EXT), its quoting, its completion renderer and where an install puts its files.
// --shell, the completion scripts, shell-complete, the install, the package and the manual all
// follow this table.
#pragma once

#include "cli/grammar.hpp"
#include "util/shell_quote.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravo {

/// A shell that ravo has a shell function for; all but POSIX sh (`sh`) also get completion.
enum class Shell { bash, elvish, fish, nushell, powershell, sh, tcsh, xonsh, zsh };

/// A completion renderer: the script of `shell` for the command `program`, describing everything
/// `grammar` offers. The script asks `binary` (a path, or a command name looked up in PATH) for
/// the stored location names, or the binary that RAVO_BIN names when that is set and not empty.
using Renderer = std::string (*)(const Command& grammar, std::string_view program,
                                 std::string_view binary);

/// The script that shell-complete writes, made of the shell's function (`function`) and its
/// completion (`completion`, which starts with `header`), for shells where more is needed than
/// the one after the other.
using ScriptLayout = std::string (*)(std::string_view header, std::string_view function,
                                     std::string_view completion, std::string_view program);

// The renderers (src/completion/SHELL.cpp).
std::string render_bash(const Command& grammar, std::string_view program, std::string_view binary);
std::string render_elvish(const Command& grammar, std::string_view program,
                          std::string_view binary);
std::string render_fish(const Command& grammar, std::string_view program, std::string_view binary);
std::string render_nushell(const Command& grammar, std::string_view program,
                           std::string_view binary);
std::string render_powershell(const Command& grammar, std::string_view program,
                              std::string_view binary);
std::string render_tcsh(const Command& grammar, std::string_view program, std::string_view binary);
std::string render_xonsh(const Command& grammar, std::string_view program, std::string_view binary);
std::string render_zsh(const Command& grammar, std::string_view program, std::string_view binary);

// The layouts of shell-complete's script that are more than the function and then the completion
// (src/completion/shell_complete_script.cpp).
std::string fish_script(std::string_view header, std::string_view function,
                        std::string_view completion, std::string_view program);
std::string zsh_script(std::string_view header, std::string_view function,
                       std::string_view completion, std::string_view program);

/// One row of the shell table. In file names and lines, "{}" stands for the program, or for the
/// path of the function's file in `load_line` (twice: it loads the file only while it is there).
struct ShellInfo {
  Shell shell;
  std::string_view name;                   // as --shell takes it and SHELL names it
  std::string_view title;                  // as the manual names the shell
  std::string (*quote)(std::string_view);  // a word in its single quotes, in scripts and lines
  // What the shell still acts on inside double quotes (expansions, escapes, the closing quote,
  // history expansion in an interactive shell): a path holding any of them is shown to the user
  // in single quotes instead.
  std::u32string_view unquoted_in_double_quotes;
  std::string_view function_file;  // the extension of shell/ravo.EXT, installed as init.EXT
  std::string_view startup;        // the manual's "bash, in ~/.bashrc": where the line goes
  std::string_view load_line;      // what loads the function there
  // Completion; none (nullptr) for a shell without completion of a command's arguments.
  Renderer render = nullptr;
  std::string_view file_template;        // the script's name as shell-complete writes it
  std::string_view install_dir;          // where an install puts it, under share
  std::string_view system_install_dir;   // the same for an install into /usr, when it differs
  std::string_view install_name;         // the script's name there
  ScriptLayout script_layout = nullptr;  // none: the function, then the completion
  // True for a shell whose completion only the installed function holds (in init.EXT, in place
  // of the line "# @RAVO_COMPLETION@" of the install part): shell-complete and --shell do not
  // know the shell, and no script of its own is written.
  bool completion_in_function = false;
};

// elvish and PowerShell look in no standard place, so their scripts go beside ravo's data,
// where the shell functions load them. Debian's zsh searches zsh/vendor-completions for
// packages' functions, and zsh/site-functions only under /usr/local.
/// Every supported shell, in the order of their names.
inline constexpr std::array k_shells{
    ShellInfo{.shell = Shell::bash,
              .name = "bash",
              .title = "bash",
              .quote = posix_quoted,
              .unquoted_in_double_quotes = U"$`\"\\!",
              .function_file = "bash",
              .startup = "bash, in ~/.bashrc",
              .load_line = "if [ -r {} ]; then source {}; fi",
              .render = render_bash,
              .file_template = "{}.bash",
              .install_dir = "bash-completion/completions",
              .install_name = "{}"},
    ShellInfo{.shell = Shell::elvish,
              .name = "elvish",
              .title = "elvish",
              .quote = elvish_quoted,
              .unquoted_in_double_quotes = U"\"\\",
              .function_file = "elv",
              .startup = "elvish, in ~/.config/elvish/rc.elv",
              .load_line = "eval (try { slurp < {} } catch { put '' })",
              .render = render_elvish,
              .file_template = "{}.elv",
              .install_dir = "ravo/completions",
              .install_name = "{}.elv"},
    ShellInfo{.shell = Shell::fish,
              .name = "fish",
              .title = "fish",
              .quote = fish_quoted,
              .unquoted_in_double_quotes = U"$\"\\",
              .function_file = "fish",
              .startup = "fish, in ~/.config/fish/config.fish",
              .load_line = "if test -r {}; source {}; end",
              .render = render_fish,
              .file_template = "{}.fish",
              .install_dir = "fish/vendor_completions.d",
              .install_name = "{}.fish",
              .script_layout = fish_script},
    // Its completion is part of init.nu, whose `source` must name a file that exists when
    // nushell reads the start-up file (hence the constant that is null without one).
    ShellInfo{.shell = Shell::nushell,
              .name = "nushell",
              .title = "nushell",
              .quote = nushell_quoted,
              .unquoted_in_double_quotes = U"\"\\",
              .function_file = "nu",
              .startup = "nushell, in config.nu",
              .load_line = "const ravo_init = if ({} | path exists) { {} } else { null }; "
                           "source $ravo_init",
              .render = render_nushell,
              .completion_in_function = true},
    // PowerShell also ends a string at the typographic double quotes.
    ShellInfo{.shell = Shell::powershell,
              .name = "powershell",
              .title = "PowerShell",
              .quote = powershell_quoted,
              .unquoted_in_double_quotes = U"$`\"\u201C\u201D\u201E",
              .function_file = "ps1",
              .startup = "PowerShell, in $PROFILE",
              .load_line = "if (Test-Path -LiteralPath {}) { . {} }",
              .render = render_powershell,
              .file_template = "_{}.ps1",
              .install_dir = "ravo/completions",
              .install_name = "_{}.ps1"},
    // These shells have no completion of a command's arguments.
    ShellInfo{.shell = Shell::sh,
              .name = "sh",
              .title = "POSIX sh (dash, mksh, ksh and busybox sh)",
              .quote = posix_quoted,
              .unquoted_in_double_quotes = U"$`\"\\!",
              .function_file = "sh",
              .startup = "dash, ksh and busybox sh, in the file that ENV names; mksh, in ~/.mkshrc",
              .load_line = "if [ -r {} ]; then . {}; fi"},
    // Its completion is part of init.tcsh, which names the binary as the alias needs it anyway.
    // In a sourced file tcsh takes "!" in single quotes as it is.
    ShellInfo{.shell = Shell::tcsh,
              .name = "tcsh",
              .title = "tcsh",
              .quote = posix_quoted,
              .unquoted_in_double_quotes = U"$`\"\\!",
              .function_file = "tcsh",
              .startup = "tcsh, in ~/.tcshrc",
              .load_line = "if ( -r {} ) source {}",
              .render = render_tcsh,
              .completion_in_function = true},
    // Its completion is part of init.xsh: xonsh has no directory that it loads completions from.
    // A command's arguments in quotes still expand $NAME, so the path goes in as Python: @(…).
    ShellInfo{.shell = Shell::xonsh,
              .name = "xonsh",
              .title = "xonsh",
              .quote = python_quoted,
              .unquoted_in_double_quotes = U"\"\\",
              .function_file = "xsh",
              .startup = "xonsh, in ~/.xonshrc",
              .load_line = "if __import__('os').path.isfile({}): ![source @({})]",
              .render = render_xonsh,
              .completion_in_function = true},
    ShellInfo{.shell = Shell::zsh,
              .name = "zsh",
              .title = "zsh",
              .quote = posix_quoted,
              .unquoted_in_double_quotes = U"$`\"\\!",
              .function_file = "zsh",
              .startup = "zsh, in ~/.zshrc",
              .load_line = "if [ -r {} ]; then source {}; fi",
              .render = render_zsh,
              .file_template = "_{}",
              .install_dir = "zsh/site-functions",
              .system_install_dir = "zsh/vendor-completions",
              .install_name = "_{}",
              .script_layout = zsh_script},
};

/// True when ravo writes a completion script for the shell of `info`, for shell-complete or for
/// the installed function.
bool has_completion(const ShellInfo& info);

/// True when shell-complete writes a script for the shell of `info`: it has completion of its
/// own, outside the installed function.
bool has_script(const ShellInfo& info);

/// The names of the shells that shell-complete writes scripts for, in the table's order: what
/// --shell takes.
std::vector<std::string_view> shell_names();

/// The table entry of `shell`.
const ShellInfo& shell_info(Shell shell);

/// The shell with a script of shell-complete whose name is exactly `name`, or nothing.
std::optional<Shell> shell_from_name(std::string_view name);

/// The shell named by the value of SHELL: the last path component without its final extension
/// must be the name of a shell with a script of shell-complete (PowerShell also answers to
/// powershell_ise and pwsh). Nothing when SHELL is unset (`value` absent), names no component, or
/// names an unknown shell.
std::optional<Shell> detect_shell(std::optional<std::string_view> value);

/// The script file name of `shell` for `program`, such as "_ravo" for zsh.
std::string script_file_name(Shell shell, std::string_view program);

/// The completion script of `shell` for the command `program` (see Renderer); empty for a shell
/// that has no completion.
std::string generate_completion(Shell shell, const Command& grammar, std::string_view program,
                                std::string_view binary);

}  // namespace ravo
