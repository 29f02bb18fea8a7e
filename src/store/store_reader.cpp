// The store's JSON reader: the record in either form, read in one pass straight into a
// RavoStore, with a fast path for locations in the compact form that the store file is written in.
#include "store/json_lexer.hpp"
#include "store/json_scan.hpp"
#include "store/json_type_error.hpp"
#include "store/store_json.hpp"
#include "util/text.hpp"

#include <cstddef>
#include <expected>
#include <optional>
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
// the text, which the table holds, when the string has no escape; else a decoded copy.
bool read_table_string(Reader& reader, LocationTable& table, std::string_view& out) {
  if (!read_string_view(reader, out)) {
    return false;
  }
  if (out.data() == reader.scratch.data()) {
    out = table.own_copy(out);
  }
  return true;
}

// Reads one member of the locations object when it stands in the text as the compact writer
// writes it: `"name":"path"`, after a comma unless it is the first, with no whitespace and no
// escape. Anything else leaves the cursor where it was, for the general way to read (and to
// report any error at the same place).
bool read_compact_entry(Reader& reader, bool first, std::string_view& name,
                        std::string_view& path) {
  const std::string_view text = reader.text;
  std::size_t at = reader.pos;
  if (!first) {
    if (at >= text.size() || text[at] != ',') {
      return false;
    }
    ++at;
  }
  if (at >= text.size() || text[at] != '"') {
    return false;
  }
  const std::size_t name_start = at + 1;
  const std::size_t name_end = find_string_special(text, name_start);
  if (name_end + 2 >= text.size() || text[name_end] != '"' || text[name_end + 1] != ':' ||
      text[name_end + 2] != '"') {
    return false;
  }
  const std::size_t path_start = name_end + 3;
  const std::size_t path_end = find_string_special(text, path_start);
  if (path_end >= text.size() || text[path_end] != '"') {
    return false;
  }
  name = text.substr(name_start, name_end - name_start);
  path = text.substr(path_start, path_end - path_start);
  reader.pos = path_end + 1;
  return true;
}

// Reads the locations object into `locations`, which owns the reader's text. When the text up to
// the end of the object is exactly what the compact writer would write for it, the table is told
// so, and a save of an unchanged table copies that part of the text.
bool read_locations(Reader& reader, LocationTable& locations) {
  static constexpr std::string_view k_compact_start = "{\"locations\":";
  const int c = peek_token(reader);
  if (c != '{') {
    return c == k_end_of_text ? fail_peek(reader, k_eof_value) : fail_invalid_type(reader, "a map");
  }
  const std::size_t object_start = reader.pos;
  // The object's length as the compact writer makes it, and whether every name and path is
  // written as it stands in the text; whitespace or an escape anywhere makes the text differ.
  std::size_t compact_length = 2;
  // Views of the text (all that the compact form gives) are checked UTF-8 exactly when the text is.
  bool verbatim = locations.is_checked_utf8(reader.text);
  ++reader.pos;
  locations.reserve_appended((reader.text.size() - reader.pos) / k_bytes_per_location_guess);
  bool first = true;
  const auto add = [&](std::string_view name, std::string_view path) {
    compact_length += (locations.empty() ? 0 : 1) + name.size() + path.size() + 5;
    locations.append_unindexed(name, path);
  };
  for (;;) {
    std::string_view name;
    std::string_view path;
    if (read_compact_entry(reader, first, name, path)) {
      first = false;
      add(name, path);
      continue;
    }
    const Next next = next_member(reader, first);
    if (next == Next::failed) {
      return false;
    }
    if (next == Next::close) {
      ++reader.pos;
      // A repeated name keeps its last path.
      const bool unique = locations.index_appended();
      if (unique && verbatim && object_start == k_compact_start.size() &&
          reader.text.starts_with(k_compact_start) && reader.pos - object_start == compact_length) {
        locations.set_compact_json(reader.text.substr(0, reader.pos));
      }
      return true;
    }
    if (!read_table_string(reader, locations, name) || !read_colon(reader)) {
      return false;
    }
    if (!enter_path(reader) || !read_table_string(reader, locations, path)) {
      return false;
    }
    verbatim = verbatim && locations.is_checked_utf8(name) && locations.is_checked_utf8(path);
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
bool read_record_object(Reader& reader, RavoStore& store) {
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
        read = read_locations(reader, store.locations);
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
bool read_record_array(Reader& reader, RavoStore& store) {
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
    const bool read = index == 0   ? read_locations(reader, store.locations)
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

}  // namespace

std::expected<RavoStore, JsonError> parse_store(std::string_view text) {
  return parse_store_owning(FileBytes(std::string(text)), is_utf8(text)
                                                              ? LocationTable::CheckedUtf8::yes
                                                              : LocationTable::CheckedUtf8::no);
}

std::expected<RavoStore, JsonError> parse_store_owning(FileBytes text,
                                                       LocationTable::CheckedUtf8 utf8) {
  RavoStore store;
  Reader reader;
  // Only strings without any escape are viewed in the text (read_table_string), so the bytes
  // viewed there need none when they are written back.
  reader.text = store.locations.own_text(std::move(text), utf8);
  const int c = peek_token(reader);
  bool read = false;
  if (c == '{') {
    ++reader.pos;
    read = read_record_object(reader, store);
  } else if (c == '[') {
    ++reader.pos;
    read = read_record_array(reader, store);
  } else if (c == k_end_of_text) {
    read = fail_peek(reader, k_eof_value);
  } else {
    read = fail_invalid_type(reader, "struct RavoStore");
  }
  if (read && peek_token(reader) != k_end_of_text) {
    read = fail_peek(reader, k_trailing_characters);
  }
  if (!read) {
    return std::unexpected(std::move(reader.error));
  }
  return store;
}

}  // namespace ravo
