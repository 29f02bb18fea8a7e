// The user's home directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace ravo {

/// HOME when it is set and not empty; otherwise the account database's entry for this user;
/// nothing when neither gives one.
std::optional<std::string> home_directory();

/// The home directory of `uid` in `passwd`, text in the format of /etc/passwd: the directory
/// field of the first line whose user id is `uid`. Comments, compat lines (`+`, `-`) and lines
/// of the wrong shape are passed over.
std::optional<std::string> passwd_home(std::string_view passwd, uid_t uid);

}  // namespace ravo
