// Listing the store as text or JSON.
#include "commands/list.hpp"

#include "report/fatal.hpp"
#include "store/json_error.hpp"
#include "store/store_json.hpp"
#include "util/char_class.hpp"
#include "util/large_allocator.hpp"
#include "util/output.hpp"
#include "util/text.hpp"
#include "util/trace.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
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

// The first 16 bytes of `name` as two numbers, big end first and zero-padded: names whose keys
// differ compare as their keys do, so most comparisons of a sort need no look at the bytes.
std::pair<std::uint64_t, std::uint64_t> name_key(std::string_view name) {
  std::array<char, 16> bytes{};
  std::memcpy(bytes.data(), name.data(), std::min(name.size(), bytes.size()));
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  std::memcpy(&high, bytes.data(), sizeof high);
  std::memcpy(&low, bytes.data() + sizeof high, sizeof low);
  if constexpr (std::endian::native == std::endian::little) {
    high = __builtin_bswap64(high);
    low = __builtin_bswap64(low);
  }
  return {high, low};
}

// A location to list: its entry, and the key of its name.
struct Listed {
  std::uint64_t high;
  std::uint64_t low;
  LocationTable::Entry entry;
};

// The listing's text, handed to the sink in pieces of about 64 KiB rather than a piece at a
// time.
class ListingText {
 public:
  explicit ListingText(const TextSink& sink) : m_sink(sink) { grow_unfilled(m_text, k_piece_size); }
  ListingText(const ListingText&) = delete;
  ListingText& operator=(const ListingText&) = delete;
  ~ListingText() { flush(); }

  void put(std::string_view piece) {
    if (piece.size() > k_piece_size - m_used) {
      flush();
      if (piece.size() > k_piece_size) {
        m_sink(piece);
        return;
      }
    }
    std::memcpy(m_text.data() + m_used, piece.data(), piece.size());
    m_used += piece.size();
  }

  void flush() {
    if (m_used > 0) {
      m_sink(std::string_view(m_text.data(), m_used));
      m_used = 0;
    }
  }

 private:
  static constexpr std::size_t k_piece_size = std::size_t{64} << 10;
  const TextSink& m_sink;
  std::string m_text;  // k_piece_size bytes, of which m_used are the text
  std::size_t m_used = 0;
};

// Whether the JSON writer can write every path of `store`, which it finds out only as it writes:
// then the JSON may be printed as it is made, and nothing of it when it cannot be made.
bool writable_as_json(const RavoStore& store) {
  const auto writable = [&store](std::string_view path) {
    return store.locations.is_checked_utf8(path) || is_utf8(path);
  };
  // A table that keeps its compact text views every path in text known to be UTF-8.
  bool all = true;
  if (store.locations.compact_json().empty()) {
    store.locations.for_each(
        [&](std::string_view /*name*/, std::string_view path) { all = all && writable(path); });
  }
  return all && (!store.mark || writable(*store.mark)) &&
         std::all_of(store.stack.begin(), store.stack.end(),
                     [&](const std::string& path) { return writable(path); });
}

}  // namespace

void write_listing(const RavoStore& store, const TextSink& sink, Display display) {
  ListingText text(sink);
  // Most names and paths are valid UTF-8 without control characters and go out as they are,
  // without a copy; those viewed in a store file's text are known to be UTF-8 already.
  const auto put_plain = [&text, &store, display](std::string_view bytes) {
    if (display == Display::verbatim ? store.locations.is_checked_utf8(bytes) || is_utf8(bytes)
                                     : is_terminal_safe(bytes)) {
      text.put(bytes);
    } else {
      text.put(plain(bytes, display));
    }
  };

  text.put("Locations\n=========\n\n");
  if (store.locations.empty()) {
    text.put("No locations set! Use 'ravo set' to set a location.\n\n");
  } else {
    std::vector<Listed, LargeAllocator<Listed>> entries;
    entries.reserve(store.locations.size());
    store.locations.for_each([&entries](std::string_view name, std::string_view path) {
      const auto [high, low] = name_key(name);
      entries.push_back(Listed{high, low, LocationTable::Entry{name, path}});
    });
    // std::string_view compares as unsigned bytes, which is the order the listing promises.
    std::sort(entries.begin(), entries.end(), [](const Listed& a, const Listed& b) {
      if (a.high != b.high) {
        return a.high < b.high;
      }
      if (a.low != b.low) {
        return a.low < b.low;
      }
      return a.entry.name < b.entry.name;
    });
    for (const Listed& listed : entries) {
      put_plain(listed.entry.name);
      text.put(": ");
      put_plain(listed.entry.path);
      text.put("\n");
    }
    text.put("\n");
  }

  text.put("Mark\n====\n\n");
  if (!store.mark) {
    text.put("No marked path! Use 'ravo mark' to mark the current path.\n\n");
  } else {
    put_plain(*store.mark);
    text.put("\n\n");
  }

  text.put("Stack\n=====\n\n");
  if (store.stack.empty()) {
    text.put("No paths on the stack! Use 'ravo push' to add the current path.\n\n");
  } else {
    for (std::size_t i = 0; i < store.stack.size(); ++i) {
      text.put(position_field(i));
      text.put(": ");
      put_plain(store.stack[i]);
      text.put("\n");
    }
    text.put("\n");
  }
}

std::string render_listing(const RavoStore& store, Display display) {
  std::string text;
  write_listing(
      store, [&text](std::string_view piece) { text += piece; }, display);
  return text;
}

Ending handle_list_cmd(const Run& run) {
  trace(2, "'list' called!\n");
  const RavoStore& store = run.store;
  if (!get_flag(run.matches, "json")) {
    write_listing(store, out, out_display());
    return Exit::ok;
  }
  constexpr std::string_view k_not_json = "ERROR: Cannot format store as JSON!";
  // A store that cannot be written as JSON fails before any of it is printed.
  if (!writable_as_json(store)) {
    if (const std::expected<std::string, JsonError> made = format_store_pretty(store); !made) {
      return fatal(k_not_json, made.error());
    }
  }
  // Printed as it is made. The writer hands on pieces that end between two tokens, never inside
  // a string, so each can be escaped for a terminal on its own.
  std::expected<void, JsonError> written =
      out_display() == Display::terminal
          ? write_store_pretty(store,
                               [](std::string_view piece) { out(escaped_for_terminal(piece)); })
          : write_store_pretty(store, out);
  if (!written) {
    return fatal(k_not_json, written.error());
  }
  out("\n");
  return Exit::ok;
}

}  // namespace ravo
