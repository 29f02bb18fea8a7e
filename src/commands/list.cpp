// Listing the store as text or JSON.
#include "commands/list.hpp"

#include "report/fatal.hpp"
#include "store/json_error.hpp"
#include "store/store_json.hpp"
#include "util/char_class.hpp"
#include "util/large_allocator.hpp"
#include "util/output.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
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

// The four hexadecimal digits of a \u escape.
void append_json_escape(std::string& out, std::uint32_t unit) {
  static constexpr std::string_view k_hex = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) {
    out.push_back(k_hex[(unit >> shift) & 0xF]);
  }
}

// `json` for a terminal: each character that plain text escapes there written as a \u escape
// (a surrogate pair above U+FFFF), which a JSON reader takes for the same character. Outside
// the strings a JSON text is plain ASCII, so only string contents change, and the value stays
// the same.
std::string escaped_for_terminal(std::string_view json) {
  const auto is_plain = [](char c) { return static_cast<unsigned char>(c) < 0x7F; };
  std::string escaped;
  escaped.reserve(json.size());
  for (std::size_t i = 0; i < json.size();) {
    if (is_plain(json[i])) {
      escaped.push_back(json[i]);
      ++i;
      continue;
    }
    const Utf8Step step = decode_utf8(json.substr(i));
    if (step.code_point && is_terminal_control(*step.code_point)) {
      const auto cp = static_cast<std::uint32_t>(*step.code_point);
      if (cp > 0xFFFF) {
        append_json_escape(escaped, 0xD800 + ((cp - 0x10000) >> 10));
        append_json_escape(escaped, 0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        append_json_escape(escaped, cp);
      }
    } else {
      escaped.append(json.substr(i, step.length));
    }
    i += step.length;
  }
  return escaped;
}

}  // namespace

void write_listing(const RavoStore& store, const TextSink& sink, Display display) {
  // Most names and paths are valid UTF-8 without control characters and go out as they are,
  // without a copy.
  const auto put_plain = [&sink, display](std::string_view bytes) {
    if (display == Display::verbatim ? is_utf8(bytes) : is_terminal_safe(bytes)) {
      sink(bytes);
    } else {
      sink(plain(bytes, display));
    }
  };

  sink("Locations\n=========\n\n");
  if (store.locations.empty()) {
    sink("No locations set! Use 'ravo set' to set a location.\n\n");
  } else {
    std::vector<LocationTable::Entry, LargeAllocator<LocationTable::Entry>> entries(
        store.locations.begin(), store.locations.end());
    // std::string_view compares as unsigned bytes, which is the order the listing promises.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& entry : entries) {
      put_plain(entry.name);
      sink(": ");
      put_plain(entry.path);
      sink("\n");
    }
    sink("\n");
  }

  sink("Mark\n====\n\n");
  if (!store.mark) {
    sink("No marked path! Use 'ravo mark' to mark the current path.\n\n");
  } else {
    put_plain(*store.mark);
    sink("\n\n");
  }

  sink("Stack\n=====\n\n");
  if (store.stack.empty()) {
    sink("No paths on the stack! Use 'ravo push' to add the current path.\n\n");
  } else {
    for (std::size_t i = 0; i < store.stack.size(); ++i) {
      sink(position_field(i));
      sink(": ");
      put_plain(store.stack[i]);
      sink("\n");
    }
    sink("\n");
  }
}

std::string render_listing(const RavoStore& store, Display display) {
  std::string text;
  write_listing(
      store, [&text](std::string_view piece) { text += piece; }, display);
  return text;
}

void handle_list_cmd(const Matches& matches, const RavoStore& store, std::uint8_t debug) {
  if (debug >= 2) {
    out("'list' called!\n");
  }
  if (!get_flag(matches, "json")) {
    write_listing(store, out, out_display());
    return;
  }
  const std::string json =
      value_or_die(format_store_pretty(store), "ERROR: Cannot format store as JSON!");
  if (out_display() == Display::terminal) {
    out(escaped_for_terminal(json));
  } else {
    out(json);
  }
  out("\n");
}

}  // namespace ravo
