// Mark and recall: one directory to come back to.
#pragma once

#include "cli/matches.hpp"
#include "store/ravo_store.hpp"
#include "util/outcome.hpp"

#include <cstdint>
#include <string>

namespace ravo {

/// Marks `path` (or the current directory), replacing any earlier mark; fatal when that fails.
void handle_mark_cmd(const Matches& matches, RavoStore& store, std::uint8_t debug);
/// Travels to the marked directory, or with `peek` only prints it. Failed when nothing is marked
/// (with `peek` said on standard error, since standard output is the path a caller reads) or the
/// travel fails.
Outcome handle_recall_cmd(const Matches& matches, const RavoStore& store,
                          const std::string& cmd_file, std::uint8_t debug);

}  // namespace ravo
