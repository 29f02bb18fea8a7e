// Fuzz target for the store reader: arbitrary bytes through parse_store and through a real store
// file, checking that every accepted store is written and read back unchanged.
#include "fuzz_support.hpp"
#include "store/store_file.hpp"
#include "store/store_json.hpp"
#include "util/os.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace {

using ravo::fuzz::check;

// Positions must point into the text: the line counts line feeds before the offset and the
// column is the distance from the last of them.
void check_error_position(std::string_view text, const ravo::JsonError& error) {
  const auto line_feeds = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  check(error.line >= 1 && error.line <= line_feeds + 1, "reader error line lies in the text",
        text);
  check(error.column <= text.size(), "reader error column lies in the text", text);
  check(!error.message.empty(), "reader error has a message", text);
}

// Replaces the file at `path` with `text` by plain writes, as a user's editor might.
void put_file(const std::string& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  check(fd >= 0, "scratch file can be opened", path);
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    check(n > 0, "scratch file can be written", path);
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

// The store file path in the scratch directory.
const std::string& store_path() {
  static const std::string path =
      ravo::join_path(ravo::fuzz::scratch_directory(), ravo::k_store_file_name);
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool utf8 = ravo::is_utf8(text);

  const std::expected<ravo::RavoStore, ravo::JsonError> store = ravo::parse_store(text);
  if (!store) {
    check_error_position(text, store.error());
  }

  // The same bytes as a store file: read back exactly, refused as a store when they are not
  // UTF-8, and otherwise parsed to the same outcome.
  put_file(store_path(), text);
  const std::expected<ravo::FileBytes, ravo::IoError> read =
      ravo::read_store_file(store_path(), ravo::FileBytes::Mapping::allowed);
  check(read.has_value() && read->view() == text, "a store file reads back byte for byte", text);
  const std::expected<ravo::RavoStore, ravo::Fatal> looked_up =
      ravo::parse_store_file(ravo::FileBytes(std::string(text)), ravo::LocationUse::read);
  if (!utf8) {
    check(!looked_up && looked_up.error().message == "ERROR: Can't read from Ravo store!" &&
              looked_up.error().description.starts_with("Error { kind: InvalidData"),
          "a store that is not UTF-8 is refused", text);
    return 0;
  }
  const std::expected<ravo::RavoStore, ravo::JsonError> from_file = ravo::parse_store(read->view());
  check(from_file.has_value() == store.has_value(), "file and text parse alike", text);

  // Read as a run that only looks names up reads it: the same outcome, the same lookups and the
  // same text to save, whether or not the entries were left unread.
  check(looked_up.has_value() == store.has_value(), "a read for lookups parses alike", text);
  if (!store) {
    check(looked_up.error().description == ravo::describe(store.error()),
          "a read for lookups fails alike", text);
  } else {
    check(looked_up->locations.size() == store->locations.size(),
          "a read for lookups has as many locations", text);
    for (const auto& [name, path] : store->locations) {
      const std::string_view* found = looked_up->locations.find(name);
      check(found != nullptr && *found == path, "a read for lookups finds every name", text);
    }
    check(ravo::format_store_compact(*looked_up).value_or("") ==
              ravo::format_store_compact(*store).value_or(""),
          "a read for lookups saves the same text", text);
  }
  if (!store) {
    check(from_file.error().message == store.error().message &&
              from_file.error().line == store.error().line &&
              from_file.error().column == store.error().column,
          "file and text fail alike", text);
    return 0;
  }
  check(ravo::fuzz::stores_equal(*from_file, *store), "file and text give the same store", text);

  // Paths read from UTF-8 text are UTF-8, so every accepted store can be written.
  const std::expected<std::string, ravo::JsonError> compact = ravo::format_store_compact(*store);
  check(compact.has_value(), "an accepted store can be written compactly", text);
  // A save may copy the part of the text it read; a copy of the store, which knows nothing of
  // that text, writes its entries one by one, and both must give the same text.
  const ravo::RavoStore copy = *store;
  check(ravo::format_store_compact(copy).value_or("") == *compact,
        "the text read and the entries written one by one agree", text);
  const std::expected<std::string, ravo::JsonError> pretty = ravo::format_store_pretty(*store);
  check(pretty.has_value(), "an accepted store can be written pretty", text);
  // Control characters are escaped and no line breaks or indentation are added.
  check(std::none_of(compact->begin(), compact->end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
        "compact text has no raw control character", *compact);

  for (const std::string* written : {&*compact, &*pretty}) {
    const std::expected<ravo::RavoStore, ravo::JsonError> again = ravo::parse_store(*written);
    check(again.has_value(), "written text reads back", *written);
    check(ravo::fuzz::stores_equal(*again, *store), "written text reads back equal", *written);
  }

  // The save path: the file loaded and saved (through the temporary file and rename, unless it
  // holds the compact text already), then read back through the file.
  const ravo::StoreLock no_lock;
  const std::expected<ravo::StoreFile, ravo::Fatal> loaded =
      ravo::load_store(store_path(), no_lock);
  check(loaded.has_value() && ravo::save_store(*loaded, no_lock).has_value(),
        "the store file can be loaded and saved", text);
  const std::expected<ravo::FileBytes, ravo::IoError> reread =
      ravo::read_store_file(store_path(), ravo::FileBytes::Mapping::allowed);
  check(reread.has_value() && reread->view() == *compact, "a saved store file reads back exactly",
        *compact);
  return 0;
}
