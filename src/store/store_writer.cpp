// The store's JSON writers: the compact text of the store file, whole or streamed in pieces, and
// the pretty text of list --json. Strings are copied 16 bytes at a time where SSE2 is available.
#include "store/json_scan.hpp"
#include "store/store_json.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ravo {
namespace {

#if defined(__SSE2__)
using json::special_mask;
#else
using json::is_string_special;
#endif

constexpr std::string_view k_invalid_path = "path contains invalid UTF-8 characters";

// The separators of one layout: compact has none of the whitespace.
struct Layout {
  std::string_view open_record;  // after the record's `{`
  std::string_view between_members;
  std::string_view colon;
  std::string_view open_item;   // before each entry of locations or stack (after its comma)
  std::string_view close_list;  // before the `}` or `]` of a non-empty locations or stack
  std::string_view close_record;
};

constexpr Layout k_compact{"", ",", ":", "", "", ""};
constexpr Layout k_pretty{"\n  ", ",\n  ", ": ", "\n    ", "\n  ", "\n"};

// Room for the separators around one entry, on top of its strings.
constexpr std::size_t k_entry_overhead = 32;

// The worst growth of a string: every byte written as \u00XX.
constexpr std::size_t k_max_escape_length = 6;

// The size of the pieces that a streaming writer hands on.
constexpr std::size_t k_piece_size = std::size_t{64} << 10;

// The text being written, through a raw cursor: `text` is kept larger than what is written,
// and `used` says how much is. With a drain, the written text is handed on in pieces instead of
// kept.
struct Sink {
  std::string text;
  std::size_t used = 0;
  const TextSink* drain = nullptr;
};

// Hands the written text to the drain, if there is one, and starts over.
void drain_written(Sink& sink) {
  if (sink.drain != nullptr && sink.used > 0) {
    (*sink.drain)(std::string_view(sink.text.data(), sink.used));
    sink.used = 0;
  }
}

// The cursor with room for `size` more bytes.
char* room(Sink& sink, std::size_t size) {
  if (sink.used >= k_piece_size) {
    drain_written(sink);
  }
  if (sink.text.size() - sink.used < size) {
    grow_unfilled(sink.text, std::max(sink.text.size() * 2, sink.used + size));
  }
  return sink.text.data() + sink.used;
}

// Marks everything up to `end` as written.
void advance_to(Sink& sink, const char* end) {
  sink.used = static_cast<std::size_t>(end - sink.text.data());
}

// Copies `bytes` to the cursor.
char* write_bytes(char* out, std::string_view bytes) {
  std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

// Writes the escape of one byte that a JSON string cannot hold as it is.
char* write_escape(char* out, unsigned char byte) {
  static constexpr std::string_view k_hex = "0123456789abcdef";
  switch (byte) {
    case '"':
      return write_bytes(out, "\\\"");
    case '\\':
      return write_bytes(out, "\\\\");
    case '\b':
      return write_bytes(out, "\\b");
    case '\t':
      return write_bytes(out, "\\t");
    case '\n':
      return write_bytes(out, "\\n");
    case '\f':
      return write_bytes(out, "\\f");
    case '\r':
      return write_bytes(out, "\\r");
    default:
      out = write_bytes(out, "\\u00");
      *out++ = k_hex[byte >> 4];
      *out++ = k_hex[byte & 0xF];
      return out;
  }
}

#if defined(__SSE2__)
// Writes the first `length` (at most 16) bytes at `block`, of which 16 must be readable, up to
// and including the first one that needs an escape. Gives the number of bytes taken. The whole
// block is stored at once; an escape then overwrites it from the special byte on.
std::size_t write_block(char*& out, const char* block, std::size_t length, __m128i& seen) {
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chunk);
  seen = _mm_or_si128(seen, chunk);
  unsigned mask = special_mask(chunk);
  if (length < 16) {
    mask &= (1u << length) - 1;
  }
  if (mask == 0) {
    out += length;
    return length;
  }
  const auto plain_run = static_cast<std::size_t>(__builtin_ctz(mask));
  out = write_escape(out + plain_run, static_cast<unsigned char>(block[plain_run]));
  return plain_run + 1;
}
#endif

// Writes `text` as a JSON string, escaping only what the format requires, and tells whether it
// holds any byte above ASCII. Needs room for k_max_escape_length bytes per byte plus 18.
char* write_json_string(char* out, std::string_view text, bool& non_ascii) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  *out++ = '"';
#if defined(__SSE2__)
  __m128i seen = _mm_setzero_si128();
  while (i + 16 <= size) {
    i += write_block(out, data + i, 16, seen);
  }
  if (i < size) {
    // The last few bytes go through a zero-padded copy, so no load reads past the string.
    std::array<char, 32> padded{};
    const std::size_t rest = size - i;
    std::memcpy(padded.data(), data + i, rest);
    for (std::size_t j = 0; j < rest;) {
      j += write_block(out, padded.data() + j, rest - j, seen);
    }
  }
  non_ascii = _mm_movemask_epi8(seen) != 0;
#else
  bool high = false;
  for (; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    high = high || byte >= 0x80;
    if (is_string_special(byte)) {
      out = write_escape(out, byte);
    } else {
      *out++ = static_cast<char>(byte);
    }
  }
  non_ascii = high;
#endif
  *out++ = '"';
  return out;
}

// Writes a string known to be valid UTF-8 without anything to escape.
char* write_verbatim(char* out, std::string_view text) {
  *out++ = '"';
  out = write_bytes(out, text);
  *out++ = '"';
  return out;
}

// Writes a name, which is always valid text.
char* write_name(char* out, std::string_view name) {
  bool non_ascii = false;
  return write_json_string(out, name, non_ascii);
}

// Writes a path, or gives null when it is not valid UTF-8. Pure ASCII needs no further check.
char* write_path(char* out, std::string_view path) {
  bool non_ascii = false;
  out = write_json_string(out, path, non_ascii);
  return !non_ascii || is_utf8(path) ? out : nullptr;
}

// Room for one entry of `name_size` and `path_size` bytes with its separators.
std::size_t entry_room(std::size_t name_size, std::size_t path_size) {
  return (name_size + path_size) * k_max_escape_length + k_entry_overhead;
}

// Writes the record's opening brace and its locations member, or gives null when a path is not
// valid UTF-8.
char* write_locations(Sink& sink, const LocationTable& locations, const Layout& layout) {
  char* out = room(sink, 64);
  *out++ = '{';
  out = write_bytes(out, layout.open_record);
  out = write_bytes(out, "\"locations\"");
  out = write_bytes(out, layout.colon);
  *out++ = '{';
  advance_to(sink, out);
  bool first = true;
  bool invalid = false;
  locations.for_each([&](std::string_view name, std::string_view path) {
    if (invalid) {
      return;
    }
    out = room(sink, entry_room(name.size(), path.size()));
    if (!first) {
      *out++ = ',';
    }
    first = false;
    out = write_bytes(out, layout.open_item);
    out = locations.is_checked_utf8(name) ? write_verbatim(out, name) : write_name(out, name);
    out = write_bytes(out, layout.colon);
    out = locations.is_checked_utf8(path) ? write_verbatim(out, path) : write_path(out, path);
    if (out == nullptr) {
      invalid = true;
      return;
    }
    advance_to(sink, out);
  });
  if (invalid) {
    return nullptr;
  }
  out = room(sink, 16);
  if (!locations.empty()) {
    out = write_bytes(out, layout.close_list);
  }
  *out++ = '}';
  advance_to(sink, out);
  return out;
}

// The text of `store` in `layout`, or the error for a path that is not valid UTF-8. With a
// drain, the text goes there in pieces and the result is empty.
std::expected<std::string, JsonError> format_store(const RavoStore& store, const Layout& layout,
                                                   const TextSink* drain = nullptr) {
  const auto invalid = [] { return std::unexpected(JsonError{std::string(k_invalid_path)}); };
  Sink sink;
  sink.drain = drain;
  // The text of an unchanged table that was read in compact form is that text itself.
  const std::string_view same_text =
      &layout == &k_compact ? store.locations.compact_json() : std::string_view{};
  // Twice a typical entry, so that growing (a copy of all written so far) is rare. Pages that
  // stay unwritten cost no memory. A drained text only needs room for one piece and an entry,
  // and none for a table's text that is handed on as it is.
  const std::size_t entries = (same_text.empty() ? store.locations.size() : 0) + store.stack.size();
  const std::size_t made = 256 + entries * 128;
  grow_unfilled(sink.text,
                drain != nullptr ? std::min(made, 2 * k_piece_size) : made + same_text.size());

  char* out = nullptr;
  if (!same_text.empty()) {
    if (drain != nullptr) {
      (*drain)(same_text);
    } else {
      out = write_bytes(room(sink, same_text.size()), same_text);
      advance_to(sink, out);
    }
  } else {
    out = write_locations(sink, store.locations, layout);
    if (out == nullptr) {
      return invalid();
    }
  }
  out = room(sink, entry_room(0, store.mark ? store.mark->size() : 0) + 64);
  out = write_bytes(out, layout.between_members);
  out = write_bytes(out, "\"mark\"");
  out = write_bytes(out, layout.colon);
  if (!store.mark) {
    out = write_bytes(out, "null");
  } else {
    out = write_path(out, *store.mark);
    if (out == nullptr) {
      return invalid();
    }
  }
  out = write_bytes(out, layout.between_members);
  out = write_bytes(out, "\"stack\"");
  out = write_bytes(out, layout.colon);
  *out++ = '[';
  advance_to(sink, out);
  bool first = true;
  for (const std::string& path : store.stack) {
    out = room(sink, entry_room(0, path.size()));
    if (!first) {
      *out++ = ',';
    }
    first = false;
    out = write_bytes(out, layout.open_item);
    out = write_path(out, path);
    if (out == nullptr) {
      return invalid();
    }
    advance_to(sink, out);
  }

  out = room(sink, 16);
  if (!store.stack.empty()) {
    out = write_bytes(out, layout.close_list);
  }
  *out++ = ']';
  out = write_bytes(out, layout.close_record);
  *out++ = '}';
  advance_to(sink, out);
  if (drain != nullptr) {
    drain_written(sink);
    return std::string();
  }
  sink.text.resize(sink.used);
  return std::move(sink.text);
}

}  // namespace

std::expected<std::string, JsonError> format_store_compact(const RavoStore& store) {
  return format_store(store, k_compact);
}

std::expected<void, JsonError> write_store_compact(const RavoStore& store, const TextSink& sink) {
  std::expected<std::string, JsonError> written = format_store(store, k_compact, &sink);
  if (!written) {
    return std::unexpected(std::move(written.error()));
  }
  return {};
}

std::expected<std::string, JsonError> format_store_pretty(const RavoStore& store) {
  return format_store(store, k_pretty);
}

std::expected<void, JsonError> write_store_pretty(const RavoStore& store, const TextSink& sink) {
  std::expected<std::string, JsonError> written = format_store(store, k_pretty, &sink);
  if (!written) {
    return std::unexpected(std::move(written.error()));
  }
  return {};
}

}  // namespace ravo
