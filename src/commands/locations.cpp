// Named locations: set, go, forget, path, and the default travel of a bare argument.
#include "commands/locations.hpp"

#include "travel/command_file.hpp"
#include "util/os.hpp"
#include "util/output.hpp"
#include "util/text.hpp"
#include "util/trace.hpp"

#include <string>
#include <utility>

namespace ravo {
namespace {

// The `name` argument. The grammar requires it, so it is absent only when called wrongly.
std::string name_arg(const Matches& matches) {
  return std::string(get_one(matches, "name").value_or(std::string_view{}));
}

// The "name = {}" trace of go, forget and path.
void trace_name(const std::string& name) {
  trace(2, [&] { return fill("name = {}\n", {quoted(name)}); });
}

// The report of a path that resolve_path_or_cwd cannot resolve, for `reason`.
std::unexpected<Fatal> unresolved(std::string_view reason) {
  return std::unexpected(
      Fatal{.message = "Could not resolve path!", .description = quoted(reason)});
}

}  // namespace

std::expected<std::string, Fatal> resolve_path_or_cwd(std::optional<std::string_view> path) {
  if (!path) {
    std::expected<std::string, IoError> cwd = current_dir();
    if (!cwd) {
      return unresolved("Could not read current directory!");
    }
    return std::move(*cwd);
  }
  if (!is_directory(*path)) {
    return unresolved("Provided path is not a directory!");
  }
  return std::string(*path);
}

Ending handle_go_cmd(const Run& run) {
  trace(2, "'go' called!\n");
  const std::string name = name_arg(run.matches);
  trace_name(name);
  const std::string_view* found = run.store.locations.find(name);
  if (found == nullptr) {
    out(fill("Location '{}' doesn't exist in the store!\n", {plain_out(name)}));
    return Exit::failure;
  }
  return goto_path(run.cmd_file, *found);
}

Ending handle_set_cmd(const Run& run) {
  trace(3, "'set' command used!\n");
  const std::string name = name_arg(run.matches);
  const std::expected<std::string, Fatal> path = resolve_path_or_cwd(get_one(run.matches, "path"));
  if (!path) {
    return std::unexpected(path.error());
  }
  run.store.locations.insert_or_assign(name, *path);
  out(fill("Set location '{}' to '{}'.\n", {plain_out(name), plain_out(*path)}));
  return Exit::ok;
}

Ending handle_forget_cmd(const Run& run) {
  trace(2, "'forget' called!\n");
  const std::string name = name_arg(run.matches);
  trace_name(name);
  if (!run.store.locations.erase(name)) {
    out(fill("No existing location named '{}'! Forgetting nothing.\n", {plain_out(name)}));
    return Exit::ok;
  }
  out(fill("Removed location named '{}'.\n", {plain_out(name)}));
  return Exit::ok;
}

Ending handle_path_cmd(const Run& run) {
  trace(2, "'path' called!\n");
  const std::string name = name_arg(run.matches);
  trace_name(name);
  // The table wins over the file system, so a location shadows a directory of the same name.
  if (const std::string_view* found = run.store.locations.find(name)) {
    if (tracing(1)) {
      out(fill("The path for '{}' is '{}'.\n", {plain_out(name), plain_out(*found)}));
    } else {
      // The bare path alone, so that scripts can use the output directly.
      out(fill("{}\n", {plain_out(*found)}));
    }
    return Exit::ok;
  }
  if (is_directory(name)) {
    out(fill("{}\n", {plain_out(name)}));
    return Exit::ok;
  }
  // Standard output is the path a caller reads; a failure leaves it empty.
  err(fill("No existing location named '{}'!\n", {plain_err(name)}));
  err("Hint: Try 'ravo list' to view existing locations.\n");
  return Exit::failure;
}

Ending handle_default_travel(const Run& run) {
  if (!was_given(run.matches, "debug") && !was_given(run.matches, "location")) {
    err("ERROR: No arguments provided!\nHint: Use --help for a list of commands\n");
    return Exit::failure;
  }
  // The process arguments, not the parsed ones: whatever comes first counts, even the text of a
  // debug flag given before the location.
  std::string_view target;
  for (const std::string& word : run.words) {
    if (!word.empty()) {
      target = word;
      break;
    }
  }
  // Only empty arguments: nothing was asked for, so nothing failed.
  if (target.empty()) {
    return Exit::ok;
  }
  if (const std::string_view* found = run.store.locations.find(target)) {
    return goto_path(run.cmd_file, *found);
  }
  if (is_directory(target)) {
    return goto_path(run.cmd_file, target);
  }
  err(fill("ERROR: Provided argument '{}' is neither a command, named location, or path!\n",
           {plain_err(target)}));
  return Exit::failure;
}

}  // namespace ravo
