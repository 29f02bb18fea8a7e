// The file that the store's path leads to: its links followed one by one, trusted ones only.
#pragma once

#include "util/io_error.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace ravo {

/// The file that a store path finally names, and its status when something is there.
struct StorePath {
  std::string path;
  std::optional<struct stat> info;
};

/// The file that `path` finally names after following symbolic links one by one. Unlike
/// realpath this also works for a dangling link, whose target the save then creates, and it
/// leaves the directories on the way alone, since a rename only needs the last component. Only
/// "does not exist" means that nothing is there; any other failure to examine a name, and a link
/// that neither the user nor root owns, is an error (ELOOP for the link, as for one that cannot
/// be followed), and so is a file there that neither owns (EPERM). A directory is never read or
/// written.
std::expected<StorePath, IoError> resolve_store_path(const std::string& path);

/// `resolved`, a path that resolve_store_path gave for `path`, with the status that its file has
/// now: examined again (one lstat) rather than resolved again, unless a link stands there now.
std::expected<StorePath, IoError> refresh_store_path(const std::string& path,
                                                     const StorePath& resolved);

/// The directory part of `path` with its final '/', or "" when `path` has no '/'.
std::string_view directory_prefix(std::string_view path);

}  // namespace ravo
