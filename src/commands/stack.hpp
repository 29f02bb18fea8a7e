// The directory stack: push and pop.
#pragma once

#include "commands/handler.hpp"
#include "report/fatal.hpp"

namespace ravo {

/// Pushes the current directory and travels to the location or directory `name`. Failed when
/// `name` is neither (nothing is pushed then) or the travel fails (the push stays).
Ending handle_push_cmd(const Run& run);
/// Travels to the top entry (or with `all` the bottom one) and removes it; `peek` only prints.
/// Failed when the stack is empty (with `peek` said on standard error) or the travel fails (the
/// entry stays removed).
Ending handle_pop_cmd(const Run& run);

}  // namespace ravo
