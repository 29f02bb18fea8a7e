// RavoStore to and from JSON text: one reader for both the object and the array form, and the
// compact (store file) and pretty (list --json) writers.
#pragma once

#include "report/fatal.hpp"
#include "store/json_error.hpp"
#include "store/ravo_store.hpp"
#include "util/file_bytes.hpp"

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace ravo {

/// Takes the pieces of a text as a writer makes them, in order.
using TextSink = std::function<void(std::string_view piece)>;

/// Reads a whole store from `text` (UTF-8). Stops at the first error; never a partial record.
std::expected<RavoStore, JsonError> parse_store(std::string_view text);

/// parse_store that gives `text` to the record's LocationTable, whose names and paths are then
/// views of it instead of copies (see LocationTable for how long they live). With `utf8`
/// CheckedUtf8::yes the caller has checked that the whole text is UTF-8 (read_store_text does);
/// with CheckedUtf8::no the reader checks it as it reads. Either way, once the text is known to
/// be UTF-8 the writers copy the names and paths viewed there as they are, without scanning them
/// again.
std::expected<RavoStore, JsonError> parse_store_owning(FileBytes text,
                                                       LocationTable::CheckedUtf8 utf8);

/// parse_store_owning for the whole content of a store file, which must be UTF-8: checked as it
/// is read, not in a pass of its own. A text that is not fails as a store that cannot be read,
/// before any error of its JSON; a text that is no store fails as a store that cannot be loaded.
std::expected<RavoStore, Fatal> parse_store_file(FileBytes text, LocationUse use);

/// The compact text of the store file. Fails when a path is not valid UTF-8.
std::expected<std::string, JsonError> format_store_compact(const RavoStore& store);

/// format_store_compact in pieces of about 64 KiB given to `sink`, so the whole text never has to
/// be in memory at once. On failure `sink` may already have taken the text before the bad path.
std::expected<void, JsonError> write_store_compact(const RavoStore& store, const TextSink& sink);

/// The two-space indented text that list --json prints (no final line feed). Fails when a path
/// is not valid UTF-8.
std::expected<std::string, JsonError> format_store_pretty(const RavoStore& store);

/// format_store_pretty in pieces of about 64 KiB given to `sink`, each ending between two tokens
/// of the JSON. On failure `sink` may already have taken the text before the bad path.
std::expected<void, JsonError> write_store_pretty(const RavoStore& store, const TextSink& sink);

}  // namespace ravo
