// The store's JSON reader: the record in either form, read in one pass straight into a
// RavoStore, with a fast path for locations in the compact form that the store file is written in.
#include "store/json_lexer.hpp"
#include "store/json_scan.hpp"
#include "store/json_type_error.hpp"
#include "store/store_failure.hpp"
#include "store/store_json.hpp"
#include "util/text.hpp"

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ravo {
namespace {

using namespace json;

// Guess of the text one location takes ("name":"/some/path",), used only to size the table.
constexpr std::size_t k_bytes_per_location_guess = 48;

// The record's own members.
enum class Field { locations, mark, stack, other };

// Moves past the opening quote of a path string, or fails when the value is something else.
bool enter_path(Reader& reader) {
  const int c = peek_token(reader);
  if (c == '"') {
    ++reader.pos;
    return true;
  }
  if (c == k_end_of_text) {
    return fail_peek(reader, k_eof_value);
  }
  return fail_invalid_type(reader, "path string");
}

// Reads a path string into `out`.
bool read_path(Reader& reader, std::string& out) {
  return enter_path(reader) && read_string(reader, out);
}

// Reads a string (the cursor is past its opening quote) as bytes that `table` owns: a view of
// the text, which the table holds, when the string has no escape; else a decoded copy, which
// clears `verbatim`.
bool read_table_string(Reader& reader, LocationTable& table, std::string_view& out,
                       bool& verbatim) {
  if (!read_string_view(reader, out)) {
    return false;
  }
  if (out.data() == reader.scratch.data()) {
    out = table.own_copy(out);
    verbatim = false;
  }
  return true;
}

// The end of the plain run of a string that starts at `from` (find_run_end). Plain ASCII, nearly
// all of any store, is passed over by the quote scanner alone.
[[gnu::always_inline]] inline std::size_t plain_string_end(Reader& reader, QuoteScanner& scanner,
                                                           std::size_t from) {
  bool unusual = false;
  const std::size_t quote = scanner.next_quote(from, unusual);
  return unusual ? find_run_end(reader, from) : quote;
}

// Reads members of the locations object from offset `member` for as long as they stand in the
// text as the compact writer writes them: `"name":"path"`, each after a comma but the first
// (`first`), with no white space and nothing escaped. Gives each to `take(name, path)`, which
// may stop the reading by giving false. Gives the offset where the reading stopped: that of the
// first member not taken (its comma, or its quote when it is the first), or that of the byte
// after the last member, where the general way to read goes on (and reports any error at the
// same place).
template <class Take>
std::size_t read_compact_members(Reader& reader, std::size_t member, bool first, Take&& take) {
  const std::string_view text = reader.text;
  const std::size_t size = text.size();
  QuoteScanner scanner(text);
  for (;; first = false) {
    std::size_t quote = member;
    if (!first) {
      if (quote >= size || text[quote] != ',') {
        return member;
      }
      ++quote;
    }
    if (quote >= size || text[quote] != '"') {
      return member;
    }
    const std::size_t name_start = quote + 1;
    const std::size_t name_end = plain_string_end(reader, scanner, name_start);
    if (name_end + 2 >= size || text[name_end] != '"' || text[name_end + 1] != ':' ||
        text[name_end + 2] != '"') {
      return member;
    }
    const std::size_t path_start = name_end + 3;
    const std::size_t path_end = plain_string_end(reader, scanner, path_start);
    if (path_end >= size || text[path_end] != '"') {
      return member;
    }
    if (!take(std::string_view(text.data() + name_start, name_end - name_start),
              std::string_view(text.data() + path_start, path_end - path_start))) {
      return member;
    }
    member = path_end + 1;
  }
}

// What the compact text of a store starts with, up to its locations object.
constexpr std::string_view k_compact_start = "{\"locations\":";

// Reads the locations object that starts at the cursor, the first member of a store's compact
// text, into `locations` without making its entries (LocationTable::defer_entries): only the
// names are indexed. Works, and gives true, when the object is exactly what the compact writer
// makes and no name is in it twice; anything else leaves the table and the cursor as they were,
// for the general way to read it.
bool read_deferred_locations(Reader& reader, LocationTable& locations) {
  const std::size_t object_start = reader.pos;
  const std::string_view text = reader.text;
  locations.reserve_deferred((text.size() - object_start) / k_bytes_per_location_guess);
  std::array<std::string_view, LocationTable::k_deferred_batch> batch;
  std::size_t batched = 0;
  bool unique = true;
  const std::size_t end =
      read_compact_members(reader, object_start + 1, true, [&](std::string_view name, auto) {
        batch[batched++] = name;
        if (batched == batch.size()) {
          unique = locations.index_deferred(text, batch);
          batched = 0;
        }
        return unique;
      });
  if (unique && end < text.size() && text[end] == '}' &&
      locations.index_deferred(text, std::span(batch.data(), batched))) {
    reader.pos = end + 1;
    locations.defer_entries(text.substr(0, reader.pos));
    return true;
  }
  locations.drop_deferred();
  return false;
}

// Reads the locations object into `locations`, which owns the reader's text. When the text up to
// the end of the object is exactly what the compact writer would write for it, the table is told
// so, and a save of an unchanged table copies that part of the text; with LocationUse::read
// such a table also leaves its entries unread.
bool read_locations(Reader& reader, LocationTable& locations, LocationUse use) {
  const int c = peek_token(reader);
  if (c != '{') {
    return c == k_end_of_text ? fail_peek(reader, k_eof_value) : fail_invalid_type(reader, "a map");
  }
  const std::size_t object_start = reader.pos;
  const bool compact_start =
      object_start == k_compact_start.size() && reader.text.starts_with(k_compact_start);
  if (use == LocationUse::read && compact_start && read_deferred_locations(reader, locations)) {
    return true;
  }
  // The object's length as the compact writer makes it, and whether every name and path is
  // written as it stands in the text; whitespace or an escape anywhere makes the text differ.
  // Views of the text count as written as they stand only once the whole text is known to be
  // UTF-8, which the caller sees to.
  std::size_t compact_length = 2;
  bool verbatim = true;
  ++reader.pos;
  locations.reserve_appended((reader.text.size() - reader.pos) / k_bytes_per_location_guess);
  bool first = true;
  std::size_t count = 0;
  const auto add = [&](std::string_view name, std::string_view path) {
    compact_length += (count == 0 ? 0 : 1) + name.size() + path.size() + 5;
    ++count;
    locations.append_unindexed(name, path);
    return true;
  };
  for (;;) {
    // Nothing taken leaves the cursor where it was.
    const std::size_t stopped = read_compact_members(reader, reader.pos, first, add);
    first = first && stopped == reader.pos;
    reader.pos = stopped;
    std::string_view name;
    std::string_view path;
    const Next next = next_member(reader, first);
    if (next == Next::failed) {
      return false;
    }
    if (next == Next::close) {
      ++reader.pos;
      // A repeated name keeps its last path.
      const bool unique = locations.index_appended();
      if (unique && verbatim && compact_start && reader.pos - object_start == compact_length) {
        locations.set_compact_json(reader.text.substr(0, reader.pos));
      }
      return true;
    }
    if (!read_table_string(reader, locations, name, verbatim) || !read_colon(reader)) {
      return false;
    }
    if (!enter_path(reader) || !read_table_string(reader, locations, path, verbatim)) {
      return false;
    }
    add(name, path);
  }
}

// Reads the mark: null for none, else a path.
bool read_mark(Reader& reader, std::optional<std::string>& mark) {
  if (peek_token(reader) == 'n') {
    ++reader.pos;
    mark.reset();
    return read_word_rest(reader, "ull");
  }
  std::string path;
  if (!read_path(reader, path)) {
    return false;
  }
  mark = std::move(path);
  return true;
}

// Reads the stack array into `stack`, bottom first.
bool read_stack(Reader& reader, std::vector<std::string>& stack) {
  const int c = peek_token(reader);
  if (c != '[') {
    return c == k_end_of_text ? fail_peek(reader, k_eof_value)
                              : fail_invalid_type(reader, "a sequence");
  }
  ++reader.pos;
  bool first = true;
  for (;;) {
    const Next next = next_element(reader, first);
    if (next == Next::failed) {
      return false;
    }
    if (next == Next::close) {
      ++reader.pos;
      return true;
    }
    std::string path;
    if (!read_path(reader, path)) {
      return false;
    }
    stack.push_back(std::move(path));
  }
}

// A failure about the record's members as a whole. It is placed after the closing brace when
// one follows (only whitespace skipped on the way), else where the reading stopped.
[[gnu::cold]] bool fail_at_record_close(Reader& reader, const std::string& message) {
  if (peek_token(reader) == '}') {
    ++reader.pos;
  }
  return fail_here(reader, message);
}

// Which of the record's members `name` names; the comparison is exact.
Field field_of(std::string_view name) {
  if (name == "locations") {
    return Field::locations;
  }
  if (name == "mark") {
    return Field::mark;
  }
  if (name == "stack") {
    return Field::stack;
  }
  return Field::other;
}

// The object form; the cursor is past the opening brace.
bool read_record_object(Reader& reader, RavoStore& store, LocationUse use) {
  bool seen_locations = false;
  bool seen_mark = false;
  bool seen_stack = false;
  bool first = true;
  for (;;) {
    const Next next = next_member(reader, first);
    if (next == Next::failed) {
      return false;
    }
    if (next == Next::close) {
      break;
    }
    std::string_view name;
    if (!read_string_view(reader, name)) {
      return false;
    }
    const Field field = field_of(name);
    bool* const seen = field == Field::locations ? &seen_locations
                       : field == Field::mark    ? &seen_mark
                       : field == Field::stack   ? &seen_stack
                                                 : nullptr;
    if (seen != nullptr) {
      if (*seen) {
        return fail_at_record_close(reader, fill("duplicate field `{}`", {name}));
      }
      *seen = true;
    }
    if (!read_colon(reader)) {
      return false;
    }
    bool read = false;
    switch (field) {
      case Field::locations:
        read = read_locations(reader, store.locations, use);
        break;
      case Field::mark:
        read = read_mark(reader, store.mark);
        break;
      case Field::stack:
        read = read_stack(reader, store.stack);
        break;
      case Field::other:
        read = skip_value(reader);
        break;
    }
    if (!read) {
      return false;
    }
  }
  if (!seen_locations) {
    return fail_at_record_close(reader, "missing field `locations`");
  }
  if (!seen_stack) {
    return fail_at_record_close(reader, "missing field `stack`");
  }
  ++reader.pos;  // the closing brace
  return true;
}

// The array form; the cursor is past the opening bracket.
bool read_record_array(Reader& reader, RavoStore& store, LocationUse use) {
  bool first = true;
  for (std::size_t index = 0; index < 3; ++index) {
    const Next next = next_element(reader, first);
    if (next == Next::failed) {
      return false;
    }
    if (next == Next::close) {
      ++reader.pos;
      return fail_here(reader, fill("invalid length {}, expected struct RavoStore with 3 elements",
                                    {std::to_string(index)}));
    }
    const bool read = index == 0   ? read_locations(reader, store.locations, use)
                      : index == 1 ? read_mark(reader, store.mark)
                                   : read_stack(reader, store.stack);
    if (!read) {
      return false;
    }
  }
  int c = peek_token(reader);
  if (c == ']') {
    ++reader.pos;
    return true;
  }
  if (c == k_end_of_text) {
    return fail_peek(reader, k_eof_list);
  }
  if (c == ',') {
    ++reader.pos;
    c = peek_token(reader);
    return fail_peek(reader, c == ']' ? k_trailing_comma : k_trailing_characters);
  }
  return fail_peek(reader, k_trailing_characters);
}

// The whole record, then nothing but white space.
bool read_record(Reader& reader, RavoStore& store, LocationUse use) {
  const int c = peek_token(reader);
  bool read = false;
  if (c == '{') {
    ++reader.pos;
    read = read_record_object(reader, store, use);
  } else if (c == '[') {
    ++reader.pos;
    read = read_record_array(reader, store, use);
  } else if (c == k_end_of_text) {
    read = fail_peek(reader, k_eof_value);
  } else {
    read = fail_invalid_type(reader, "struct RavoStore");
  }
  if (read && peek_token(reader) != k_end_of_text) {
    read = fail_peek(reader, k_trailing_characters);
  }
  return read;
}

// A store read from a text, and whether the text is UTF-8 as a whole.
struct ParsedText {
  std::expected<RavoStore, JsonError> store;
  bool utf8 = true;
};

// Reads `text` into a store whose table owns it. With CheckedUtf8::no the text's strings are
// checked as UTF-8 as they are read; the table learns the outcome, and a text that is not UTF-8
// gets no copy of its locations as they stand (which would write bytes the writers refuse).
ParsedText parse_owned(FileBytes text, LocationTable::CheckedUtf8 utf8, LocationUse use) {
  ParsedText parsed;
  RavoStore store;
  Reader reader;
  // Only strings without any escape are viewed in the text (read_table_string), so the bytes
  // viewed there need none when they are written back.
  reader.text = store.locations.own_text(std::move(text), utf8);
  reader.check_utf8 = utf8 == LocationTable::CheckedUtf8::no;
  const bool read = read_record(reader, store, use);
  if (reader.check_utf8) {
    // A text that failed to read was checked only up to the failure.
    parsed.utf8 = read ? reader.utf8 : is_utf8(reader.text);
    if (parsed.utf8) {
      store.locations.mark_checked_utf8(reader.text);
    } else {
      store.locations.set_compact_json({});
    }
  }
  if (read) {
    parsed.store = std::move(store);
  } else {
    parsed.store = std::unexpected(std::move(reader.error));
  }
  return parsed;
}

}  // namespace

std::expected<RavoStore, JsonError> parse_store(std::string_view text) {
  return parse_owned(FileBytes(std::string(text)), LocationTable::CheckedUtf8::no,
                     LocationUse::change)
      .store;
}

std::expected<RavoStore, JsonError> parse_store_owning(FileBytes text,
                                                       LocationTable::CheckedUtf8 utf8) {
  return parse_owned(std::move(text), utf8, LocationUse::change).store;
}

std::expected<RavoStore, Fatal> parse_store_file(FileBytes text, LocationUse use) {
  ParsedText parsed = parse_owned(std::move(text), LocationTable::CheckedUtf8::no, use);
  if (!parsed.utf8) {
    return not_utf8_failure();
  }
  if (!parsed.store) {
    return parse_failure(parsed.store.error());
  }
  return std::move(*parsed.store);
}

}  // namespace ravo
