// The shells that ravo writes completion scripts for: their names, their script files, and
// telling the user's shell from SHELL.
#pragma once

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

}  // namespace ravo
