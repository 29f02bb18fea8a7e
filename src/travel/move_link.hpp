// The move as a symbolic link, for shells that can hand the binary no descriptor of their own
// (tcsh, nushell): RAVO_MOVE_LINK names a link in a directory that only the user can change, and
// the shell function changes to the directory through it.
#pragma once

#include "util/io_error.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ravo {

/// The path that RAVO_MOVE_LINK names, when it is set and not empty.
std::optional<std::string> move_link_path();

/// Makes `link_path`, an absolute path, a symbolic link to `target` (made absolute against the
/// working directory when it is relative; its bytes as they are). Every directory on the way is
/// opened without following a link and must be one that no other user can change: owned by root
/// or the effective user, and writable by nobody else unless sticky. The last one, the link's
/// own directory, is made (mode 0700) when it is missing and must belong to the effective user
/// and be writable by nobody else. A link already at that name, left by a call that ended
/// before its shell removed it, is replaced; anything else there is left alone (EEXIST).
std::expected<void, IoError> make_move_link(const std::string& link_path, std::string_view target);

}  // namespace ravo
