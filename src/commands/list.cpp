// Listing the store as text or JSON.
#include "commands/list.hpp"

#include "main/fatal.hpp"
#include "store/json_error.hpp"
#include "store/store_json.hpp"
#include "util/output.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace ravo {
namespace {

// Stack positions are right-aligned in this many columns; longer numbers simply take more.
constexpr std::size_t k_position_width = 3;

// `number` in decimal, padded on the left with spaces to the position width.
std::string position_field(std::size_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < k_position_width) {
    digits.insert(0, k_position_width - digits.size(), ' ');
  }
  return digits;
}

}  // namespace

std::string render_listing(const RavoStore& store) {
  std::string text;

  text += "Locations\n=========\n\n";
  if (store.locations.empty()) {
    text += "No locations set! Use 'ravo set' to set a location.\n\n";
  } else {
    std::vector<LocationTable::Entry> entries(store.locations.begin(), store.locations.end());
    // std::string_view compares as unsigned bytes, which is the order the listing promises.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& entry : entries) {
      text += fill("{}: {}\n", {plain(entry.name), plain(entry.path)});
    }
    text += "\n";
  }

  text += "Mark\n====\n\n";
  if (!store.mark) {
    text += "No marked path! Use 'ravo mark' to mark the current path.\n\n";
  } else {
    text += fill("{}\n\n", {plain(*store.mark)});
  }

  text += "Stack\n=====\n\n";
  if (store.stack.empty()) {
    text += "No paths on the stack! Use 'ravo push' to add the current path.\n\n";
  } else {
    for (std::size_t i = 0; i < store.stack.size(); ++i) {
      text += fill("{}: {}\n", {position_field(i), plain(store.stack[i])});
    }
    text += "\n";
  }

  return text;
}

void handle_list_cmd(const Matches& matches, const RavoStore& store, std::uint8_t debug) {
  if (debug >= 2) {
    out("'list' called!\n");
  }
  if (!get_flag(matches, "json")) {
    out(render_listing(store));
    return;
  }
  const auto json = format_store_pretty(store);
  if (!json) {
    die("ERROR: Cannot format store as JSON!", describe(json.error()));
  }
  out(fill("{}\n", {*json}));
}

}  // namespace ravo
