// The directory stack: push and pop.
#pragma once

#include "cli/matches.hpp"
#include "store/ravo_store.hpp"
#include "util/outcome.hpp"

#include <cstdint>
#include <string>

namespace ravo {

/// Pushes the current directory and travels to the location or directory `name`. Failed when
/// `name` is neither (nothing is pushed then) or the travel fails (the push stays).
Outcome handle_push_cmd(const Matches& matches, RavoStore& store, const std::string& cmd_file,
                        std::uint8_t debug);
/// Travels to the top entry (or with `all` the bottom one) and removes it; `peek` only prints.
/// Failed when the stack is empty (with `peek` said on standard error) or the travel fails (the
/// entry stays removed).
Outcome handle_pop_cmd(const Matches& matches, RavoStore& store, const std::string& cmd_file,
                       std::uint8_t debug);

}  // namespace ravo
