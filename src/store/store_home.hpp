// Whether the process may keep its files in a home directory: root refuses another user's.
#pragma once

#include <string>

namespace ravo {

/// True when the process runs as root and `home` names a directory that another user owns
/// (links followed): root would leave files of its own there and act on whatever that user put
/// in it. A home that cannot be examined gives false; what the run then does there fails on its
/// own.
bool is_foreign_home_for_root(const std::string& home);

}  // namespace ravo
