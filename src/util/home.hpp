// The user's home directory.
#pragma once

#include <optional>
#include <string>

namespace ravo {

/// HOME when it is set and not empty; otherwise the account database's entry for this user;
/// nothing when neither gives one.
std::optional<std::string> home_directory();

}  // namespace ravo
