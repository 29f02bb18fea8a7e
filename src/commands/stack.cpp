// The directory stack: push and pop.
#include "commands/stack.hpp"

#include "commands/locations.hpp"
#include "report/fatal.hpp"
#include "travel/command_file.hpp"
#include "util/io_error.hpp"
#include "util/os.hpp"
#include "util/output.hpp"
#include "util/text.hpp"

#include <string_view>

namespace ravo {

Outcome handle_push_cmd(const Matches& matches, RavoStore& store, const std::string& cmd_file,
                        std::uint8_t debug) {
  if (debug >= 2) {
    out("'push' called!\n");
  }
  const std::string name(get_one(matches, "name").value_or(std::string_view{}));
  // A location wins over a directory of the same name; otherwise the text is the path as typed.
  const std::string_view* found = store.locations.find(name);
  const std::string_view target = found != nullptr ? *found : std::string_view(name);
  if (!is_directory(target)) {
    err(fill("ERROR: No existing location named '{}', nor is it a path!!\n", {plain_err(name)}));
    return Outcome::failed;
  }
  if (debug >= 2) {
    out(fill("path = {}\n", {quoted(target)}));
  }
  const std::string cwd = value_or_die(current_dir(), "No current dir?");
  store.stack.push_back(cwd);
  out(fill("Added '{}' to stack.\n", {plain_out(cwd)}));
  return goto_path(cmd_file, target, debug);
}

Outcome handle_pop_cmd(const Matches& matches, RavoStore& store, const std::string& cmd_file,
                       std::uint8_t debug) {
  if (debug >= 2) {
    out("'pop' called!\n");
  }
  const bool all = get_flag(matches, "all");
  const bool peek = get_flag(matches, "peek");
  if (peek) {
    if (store.stack.empty()) {
      // Standard output is the entry a caller reads; a failure leaves it empty.
      err("No paths exist in the stack!\n");
      return Outcome::failed;
    }
    out(fill("'{}'\n", {plain_out(all ? store.stack.front() : store.stack.back())}));
    return Outcome::done;
  }
  if (store.stack.empty()) {
    out("No paths exist on the stack! Going... nowhere.\n");
    return Outcome::failed;
  }
  if (all) {
    out("Popping all paths from the stack.\n");
    // Keep only the oldest entry, which the pop below takes as the top.
    store.stack.resize(1);
  }
  // Removed before travelling: the entry stays gone whatever the travel reports.
  const std::string target = std::move(store.stack.back());
  store.stack.pop_back();
  return goto_path(cmd_file, target, debug);
}

}  // namespace ravo
