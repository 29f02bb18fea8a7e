// Named locations: set, go, forget, path, and the default travel of a bare argument.
#include "commands/locations.hpp"

#include "report/fatal.hpp"
#include "travel/command_file.hpp"
#include "util/os.hpp"
#include "util/output.hpp"
#include "util/text.hpp"

#include <string>
#include <utility>

namespace ravo {
namespace {

// The `name` argument. The grammar requires it, so it is absent only when called wrongly.
std::string name_arg(const Matches& matches) {
  return std::string(get_one(matches, "name").value_or(std::string_view{}));
}

// The "name = {}" trace of go, forget and path.
void trace_name(const std::string& name, std::uint8_t debug) {
  if (debug >= 2) {
    out(fill("name = {}\n", {quoted(name)}));
  }
}

}  // namespace

std::string describe(PathProblem problem) {
  switch (problem) {
    case PathProblem::not_a_directory:
      return quoted("Provided path is not a directory!");
    case PathProblem::no_current_dir:
      return quoted("Could not read current directory!");
  }
  return {};
}

std::expected<std::string, PathProblem> resolve_path_or_cwd(std::optional<std::string_view> path) {
  if (!path) {
    auto cwd = current_dir();
    if (!cwd) {
      return std::unexpected(PathProblem::no_current_dir);
    }
    return std::move(*cwd);
  }
  if (!is_directory(*path)) {
    return std::unexpected(PathProblem::not_a_directory);
  }
  return std::string(*path);
}

Outcome handle_go_cmd(const Matches& matches, const RavoStore& store, const std::string& cmd_file,
                      std::uint8_t debug) {
  if (debug >= 2) {
    out("'go' called!\n");
  }
  const std::string name = name_arg(matches);
  trace_name(name, debug);
  const std::string_view* found = store.locations.find(name);
  if (found == nullptr) {
    out(fill("Location '{}' doesn't exist in the store!\n", {plain_out(name)}));
    return Outcome::failed;
  }
  return goto_path(cmd_file, *found, debug);
}

void handle_set_cmd(const Matches& matches, RavoStore& store, std::uint8_t debug) {
  if (debug >= 3) {
    out("'set' command used!\n");
  }
  const std::string name = name_arg(matches);
  const std::string path =
      value_or_die(resolve_path_or_cwd(get_one(matches, "path")), "Could not resolve path!");
  store.locations.insert_or_assign(name, path);
  out(fill("Set location '{}' to '{}'.\n", {plain_out(name), plain_out(path)}));
}

void handle_forget_cmd(const Matches& matches, RavoStore& store, std::uint8_t debug) {
  if (debug >= 2) {
    out("'forget' called!\n");
  }
  const std::string name = name_arg(matches);
  trace_name(name, debug);
  if (!store.locations.erase(name)) {
    out(fill("No existing location named '{}'! Forgetting nothing.\n", {plain_out(name)}));
    return;
  }
  out(fill("Removed location named '{}'.\n", {plain_out(name)}));
}

Outcome handle_path_cmd(const Matches& matches, const RavoStore& store, std::uint8_t debug) {
  if (debug >= 2) {
    out("'path' called!\n");
  }
  const std::string name = name_arg(matches);
  trace_name(name, debug);
  // The table wins over the file system, so a location shadows a directory of the same name.
  if (const std::string_view* found = store.locations.find(name)) {
    if (debug >= 1) {
      out(fill("The path for '{}' is '{}'.\n", {plain_out(name), plain_out(*found)}));
    } else {
      // The bare path alone, so that scripts can use the output directly.
      out(fill("{}\n", {plain_out(*found)}));
    }
    return Outcome::done;
  }
  if (is_directory(name)) {
    out(fill("{}\n", {plain_out(name)}));
    return Outcome::done;
  }
  // Standard output is the path a caller reads; a failure leaves it empty.
  err(fill("No existing location named '{}'!\n", {plain_err(name)}));
  err("Hint: Try 'ravo list' to view existing locations.\n");
  return Outcome::failed;
}

Outcome handle_default_travel(int argc, char** argv, const RavoStore& store,
                              const std::string& cmd_file, std::uint8_t debug) {
  // The raw arguments, not the parsed ones: whatever comes first counts, even the text of a
  // debug flag given before the location.
  std::string_view target;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (!arg.empty()) {
      target = arg;
      break;
    }
  }
  // Only empty arguments: nothing was asked for, so nothing failed.
  if (target.empty()) {
    return Outcome::done;
  }
  if (const std::string_view* found = store.locations.find(target)) {
    return goto_path(cmd_file, *found, debug);
  }
  if (is_directory(target)) {
    return goto_path(cmd_file, target, debug);
  }
  err(fill("ERROR: Provided argument '{}' is neither a command, named location, or path!\n",
           {plain_err(target)}));
  return Outcome::failed;
}

}  // namespace ravo
