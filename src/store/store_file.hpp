// The store file (.ravo.json): loading at the start of a run and saving at its end.
#pragma once

#include "store/ravo_store.hpp"
#include "util/file_bytes.hpp"
#include "util/io_error.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace ravo {

/// `home` joined with `name`, with one separator unless `home` already ends with one; an empty
/// `home` gives `name` alone.
std::string join_home(const std::string& home, std::string_view name);

/// The store from `store_path`, or a new empty store when nothing, a directory or another kind of
/// file is there. Ends the process with a fatal report when the path cannot be examined (any
/// error but "does not exist"), leads through a symbolic link owned by neither the user nor
/// root, or names a file that cannot be read or parsed.
RavoStore load_store(const std::string& store_path, std::uint8_t debug);

/// The whole content of the file at `store_path`, which must be valid UTF-8; mapped from the
/// file when it is a regular file that is not empty and `mapping` allows it. Symbolic links are
/// followed only when the user or root owns them (ELOOP otherwise); ENOENT when nothing is there.
std::expected<FileBytes, IoError> read_store_text(
    const std::string& store_path, FileBytes::Mapping mapping = FileBytes::Mapping::allowed);

/// Makes `text` the content of the file at `store_path` (following the links that the user or
/// root owns) by writing a new file beside it, renaming it over the old one, which keeps its mode
/// and, where allowed, its owner, and syncing the directory. Rewrites the file in place when its
/// directory allows no new file, keeping the old text in memory to put it back on failure. On
/// failure the old content stays. Temporary files that killed runs left in that directory are
/// removed first, when a save may have left any: the lock file is marked, or this process holds
/// no lock.
std::expected<void, IoError> write_store_text(const std::string& store_path, std::string_view text);

/// Writes `store` to `store_path` so that the file always holds either the old or the new text.
/// A file that already holds exactly that text is left untouched, once it is known that the
/// user may write it. Ends the process with a fatal report on failure, leaving the old content
/// in place.
void save_store(const std::string& store_path, const RavoStore& store, std::uint8_t debug);

}  // namespace ravo
