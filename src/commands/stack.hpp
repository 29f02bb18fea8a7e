// The directory stack: push and pop.
#pragma once

#include "cli/matches.hpp"
#include "store/ravo_store.hpp"

#include <cstdint>
#include <string>

namespace ravo {

/// Pushes the current directory and travels to the location or directory `name`.
void handle_push_cmd(const Matches& matches, RavoStore& store, const std::string& cmd_file,
                     std::uint8_t debug);
/// Travels to the top entry (or with `all` the bottom one) and removes it; `peek` only prints.
void handle_pop_cmd(const Matches& matches, RavoStore& store, const std::string& cmd_file,
                    std::uint8_t debug);

}  // namespace ravo
