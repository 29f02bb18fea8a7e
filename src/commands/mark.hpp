// Mark and recall: one directory to come back to.
#pragma once

#include "commands/handler.hpp"
#include "report/fatal.hpp"

namespace ravo {

/// Marks `path` (or the current directory), replacing any earlier mark; fatal when that fails.
Ending handle_mark_cmd(const Run& run);
/// Travels to the marked directory, or with `peek` only prints it. Failed when nothing is marked
/// (with `peek` said on standard error, since standard output is the path a caller reads) or the
/// travel fails.
Ending handle_recall_cmd(const Run& run);

}  // namespace ravo
