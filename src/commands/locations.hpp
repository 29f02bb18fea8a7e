// Named locations: set, go, forget, path, and the default travel of a bare argument.
#pragma once

#include "commands/handler.hpp"
#include "report/fatal.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ravo {

/// `path` unchanged when it names an existing directory, or the current directory when `path`
/// is absent; otherwise the fatal error "Could not resolve path!" with the reason. The system's
/// error for a current directory that cannot be read is dropped: the report names only the
/// reason.
std::expected<std::string, Fatal> resolve_path_or_cwd(std::optional<std::string_view> path);

/// Travels to the location `name`; failed when there is no such location or the travel fails.
Ending handle_go_cmd(const Run& run);
/// Sets the location `name` to `path` (or the current directory); fatal when that fails.
Ending handle_set_cmd(const Run& run);
/// Removes the location `name`, or says that there is no such location.
Ending handle_forget_cmd(const Run& run);
/// Prints the path of the location `name`, or `name` itself when it is a directory; otherwise
/// says on standard error that there is no such location, and fails.
Ending handle_path_cmd(const Run& run);

/// The program without a command: travels to the first non-empty process argument, taken as a
/// location name or else as a directory. Done without travelling when every argument is empty;
/// failed when the argument names neither, when the travel fails, and when no argument was given.
Ending handle_default_travel(const Run& run);

}  // namespace ravo
