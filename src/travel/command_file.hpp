// The command file (.ravocmd) that the shell function runs after ravo exits, and goto_path.
#pragma once

#include "report/fatal.hpp"

#include <string>
#include <string_view>

namespace ravo {

/// The line the command file holds for `target`: "cd TARGET\n\n", the target as plain text,
/// shell-quoted when needed (also when it starts with '=', which zsh would expand), and with
/// "./" in front of a relative target that starts with '-' or '+' so that cd cannot take it for
/// an option or a stack index.
std::string command_file_content(std::string_view target);

/// Keeps the number of the descriptor that `cmd_file` names as /dev/fd/N (the pipe that a shell
/// function reads the move from) for the run: when N is not open it is held on /dev/null, so
/// that no file the run opens later takes that number and receives the move. Call it before the
/// run opens any file; any other path is left alone.
void hold_command_descriptor(const std::string& cmd_file);

/// Deletes a command file left by an earlier run (regular files and links to them only; nothing
/// for a descriptor).
void remove_stale_command_file(const std::string& cmd_file);

/// Writes the command file for `target` and announces the move, or reports on standard error
/// why it cannot (a target that is not a directory, a command file that cannot be written) and
/// returns Exit::failure. Writes only into a regular file of the user's own, never through a
/// link at `cmd_file`; a command file whose writing failed is removed (or emptied), so that a
/// reported failure never moves the shell. A `cmd_file` of the form /dev/fd/N is descriptor N,
/// written as it is, and only when it is a pipe or a file without a name. With RAVO_MOVE_LINK
/// set, the move is a symbolic link there instead (`make_move_link`), and `cmd_file` is left
/// alone. Always returns.
[[nodiscard]] Exit goto_path(const std::string& cmd_file, std::string_view target);

}  // namespace ravo
