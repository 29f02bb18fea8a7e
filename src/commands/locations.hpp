// Named locations: set, go, forget, path, and the default travel of a bare argument.
#pragma once

#include "cli/matches.hpp"
#include "store/ravo_store.hpp"
#include "util/io_error.hpp"
#include "util/outcome.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ravo {

/// Why resolve_path_or_cwd gives no directory.
enum class PathProblem { not_a_directory, no_current_dir };

/// The reason text of `problem`, quoted as the fatal report shows it.
std::string describe(PathProblem problem);

/// `path` unchanged when it names an existing directory, or the current directory when `path`
/// is absent. The system's error for a current directory that cannot be read is dropped: the
/// report names only the reason.
std::expected<std::string, PathProblem> resolve_path_or_cwd(std::optional<std::string_view> path);

/// Travels to the location `name`; failed when there is no such location or the travel fails.
Outcome handle_go_cmd(const Matches& matches, const RavoStore& store, const std::string& cmd_file,
                      std::uint8_t debug);
/// Sets the location `name` to `path` (or the current directory); fatal when that fails.
void handle_set_cmd(const Matches& matches, RavoStore& store, std::uint8_t debug);
/// Removes the location `name`, or says that there is no such location.
void handle_forget_cmd(const Matches& matches, RavoStore& store, std::uint8_t debug);
/// Prints the path of the location `name`, or `name` itself when it is a directory; otherwise
/// says on standard error that there is no such location, and fails.
Outcome handle_path_cmd(const Matches& matches, const RavoStore& store, std::uint8_t debug);

/// Travels to the first non-empty process argument after the program name (`argv[0]`), taken
/// as a location name or else as a directory. Done without travelling when every argument is
/// empty; failed when the argument names neither or the travel fails.
Outcome handle_default_travel(int argc, char** argv, const RavoStore& store,
                              const std::string& cmd_file, std::uint8_t debug);

}  // namespace ravo
