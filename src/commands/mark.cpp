// Mark and recall: one directory to come back to.
#include "commands/mark.hpp"

#include "commands/locations.hpp"
#include "report/fatal.hpp"
#include "travel/command_file.hpp"
#include "util/output.hpp"
#include "util/text.hpp"

namespace ravo {

void handle_mark_cmd(const Matches& matches, RavoStore& store, std::uint8_t debug) {
  if (debug >= 2) {
    out("'mark' called!\n");
  }
  const std::string path =
      value_or_die(resolve_path_or_cwd(get_one(matches, "path")), "Could not resolve path!");
  if (debug >= 2) {
    out(fill("path = {}\n", {quoted(path)}));
  }
  store.mark = path;
  out(fill("Path '{}' is now marked.\n", {plain_out(path)}));
}

Outcome handle_recall_cmd(const Matches& matches, const RavoStore& store,
                          const std::string& cmd_file, std::uint8_t debug) {
  if (debug >= 2) {
    out("'recall' called!\n");
  }
  const bool peek = get_flag(matches, "peek");
  // Only an absent mark is missing; an empty one is still a mark and goes on below.
  if (!store.mark) {
    // With --peek, standard output is the path a caller reads; a failure leaves it empty.
    const auto say = peek ? err : out;
    say("No path has been marked!\n");
    say("Call 'mark' within a directory first.\n");
    return Outcome::failed;
  }
  if (peek) {
    out(fill("{}\n", {plain_out(*store.mark)}));
    return Outcome::done;
  }
  return goto_path(cmd_file, *store.mark, debug);
}

}  // namespace ravo
