// The directory stack: push and pop.
#include "commands/stack.hpp"

#include "travel/command_file.hpp"
#include "util/os.hpp"
#include "util/output.hpp"
#include "util/text.hpp"
#include "util/trace.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace ravo {

Ending handle_push_cmd(const Run& run) {
  trace(2, "'push' called!\n");
  RavoStore& store = run.store;
  const std::string name(get_one(run.matches, "name").value_or(std::string_view{}));
  // A location wins over a directory of the same name; otherwise the text is the path as typed.
  const std::string_view* found = store.locations.find(name);
  const std::string_view target = found != nullptr ? *found : std::string_view(name);
  if (!is_directory(target)) {
    err(fill("ERROR: No existing location named '{}', nor is it a path!!\n", {plain_err(name)}));
    return Exit::failure;
  }
  trace(2, [&] { return fill("path = {}\n", {quoted(target)}); });
  std::expected<std::string, IoError> cwd = current_dir();
  if (!cwd) {
    return fatal("No current dir?", cwd.error());
  }
  store.stack.push_back(std::move(*cwd));
  out(fill("Added '{}' to stack.\n", {plain_out(store.stack.back())}));
  return goto_path(run.cmd_file, target);
}

Ending handle_pop_cmd(const Run& run) {
  trace(2, "'pop' called!\n");
  RavoStore& store = run.store;
  const bool all = get_flag(run.matches, "all");
  const bool peek = get_flag(run.matches, "peek");
  if (peek) {
    if (store.stack.empty()) {
      // Standard output is the entry a caller reads; a failure leaves it empty.
      err("No paths exist in the stack!\n");
      return Exit::failure;
    }
    out(fill("'{}'\n", {plain_out(all ? store.stack.front() : store.stack.back())}));
    return Exit::ok;
  }
  if (store.stack.empty()) {
    out("No paths exist on the stack! Going... nowhere.\n");
    return Exit::failure;
  }
  if (all) {
    out("Popping all paths from the stack.\n");
    // Keep only the oldest entry, which the pop below takes as the top.
    store.stack.resize(1);
  }
  // Removed before travelling: the entry stays gone whatever the travel reports.
  const std::string target = std::move(store.stack.back());
  store.stack.pop_back();
  return goto_path(run.cmd_file, target);
}

}  // namespace ravo
