// The store file (.ravo.json): loading at the start of a run and saving at its end.
#pragma once

#include "store/json_error.hpp"
#include "store/ravo_store.hpp"
#include "store/store_json.hpp"
#include "util/file_bytes.hpp"
#include "util/io_error.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace ravo {

/// The name of the store file in the user's home directory.
inline constexpr std::string_view k_store_file_name = ".ravo.json";

/// The first words of the fatal report of a store that cannot be read.
inline constexpr std::string_view k_cannot_read_store = "ERROR: Can't read from Ravo store!";

/// Why the store could not be loaded or saved: the first words of the fatal report that ends the
/// run (`message`) and the failure itself.
struct StoreError {
  std::string_view message;
  std::variant<IoError, JsonError> cause;
};

/// The description of `error`'s cause, as a fatal report shows it after the message.
std::string describe(const StoreError& error);

/// The store from `store_path`, or a new empty store when nothing, a directory or another kind of
/// file is there. An in-place rewrite that a killed run left a copy of is finished first. Fails
/// when the path cannot be examined (any error but "does not exist"), leads through a symbolic link
/// owned by neither the user nor root, or names a file that cannot be read or parsed. The store
/// views its names and paths in the file, mapped when it can be; with LocationUse::read its
/// table may leave the entries unread.
std::expected<RavoStore, StoreError> load_store(const std::string& store_path, std::uint8_t debug,
                                                LocationUse use = LocationUse::change);

/// The whole content of the file at `store_path`, which must be valid UTF-8; mapped from the
/// file when it is a regular file that is not empty and `mapping` allows it. Symbolic links are
/// followed only when the user or root owns them (ELOOP otherwise); ENOENT when nothing is there.
std::expected<FileBytes, IoError> read_store_text(
    const std::string& store_path, FileBytes::Mapping mapping = FileBytes::Mapping::allowed);

/// Makes `text` the content of the file at `store_path` (following the links that the user or
/// root owns) by writing a new file beside it, renaming it over the old one, which keeps its mode
/// and, where allowed, its owner, and syncing the directory. Rewrites the file in place when its
/// directory allows no new file, keeping a copy of the new text in the lock file until it is done
/// and the old text in memory to put it back on failure. On failure the old content stays.
/// Temporary files that saves cut short left in that directory are removed first.
std::expected<void, IoError> write_store_text(const std::string& store_path, std::string_view text);

/// Writes `store` to `store_path` so that the file always holds either the old or the new text.
/// A file that already holds exactly that text is left untouched, once it is known that the
/// user may write it. On failure the old content stays in place.
std::expected<void, StoreError> save_store(const std::string& store_path, const RavoStore& store,
                                           std::uint8_t debug);

}  // namespace ravo
