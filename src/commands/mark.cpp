// Mark and recall: one directory to come back to.
#include "commands/mark.hpp"

#include "commands/locations.hpp"
#include "travel/command_file.hpp"
#include "util/output.hpp"
#include "util/text.hpp"
#include "util/trace.hpp"

namespace ravo {

Ending handle_mark_cmd(const Run& run) {
  trace(2, "'mark' called!\n");
  const std::expected<std::string, Fatal> path = resolve_path_or_cwd(get_one(run.matches, "path"));
  if (!path) {
    return std::unexpected(path.error());
  }
  trace(2, [&] { return fill("path = {}\n", {quoted(*path)}); });
  run.store.mark = *path;
  out(fill("Path '{}' is now marked.\n", {plain_out(*path)}));
  return Exit::ok;
}

Ending handle_recall_cmd(const Run& run) {
  trace(2, "'recall' called!\n");
  const bool peek = get_flag(run.matches, "peek");
  const RavoStore& store = run.store;
  // Only an absent mark is missing; an empty one is still a mark and goes on below.
  if (!store.mark) {
    // With --peek, standard output is the path a caller reads; a failure leaves it empty.
    const auto say = peek ? err : out;
    say("No path has been marked!\n");
    say("Call 'mark' within a directory first.\n");
    return Exit::failure;
  }
  if (peek) {
    out(fill("{}\n", {plain_out(*store.mark)}));
    return Exit::ok;
  }
  return goto_path(run.cmd_file, *store.mark);
}

}  // namespace ravo
