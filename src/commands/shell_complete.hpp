// The shell-complete command: writes a completion script for the user's shell.
#pragma once

#include "cli/matches.hpp"

#include <cstdint>

namespace ravo {

void handle_shell_complete_cmd(const Matches& matches, std::uint8_t debug);

}  // namespace ravo
