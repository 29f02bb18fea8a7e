// The shell-complete command: writes the shell function and completion script for the user's
// shell.
#pragma once

#include "commands/handler.hpp"
#include "report/fatal.hpp"

namespace ravo {

/// Writes the script of shell-complete for the shell that --shell names (else the one SHELL
/// names) into --dir (else the per-user data directory, or the current directory), and says how
/// to load it. Failed when --dir is no directory; fatal when no shell can be told, or the
/// directory or the script cannot be made.
Ending handle_shell_complete_cmd(const Run& run);

}  // namespace ravo
