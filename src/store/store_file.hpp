// The store file (.ravo.json): loading it at the start of a run and saving it at its end.
#pragma once

#include "report/fatal.hpp"
#include "store/ravo_store.hpp"
#include "store/store_lock.hpp"
#include "store/store_path.hpp"
#include "util/file_bytes.hpp"
#include "util/io_error.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace ravo {

/// The name of the store file in the user's home directory.
inline constexpr std::string_view k_store_file_name = ".ravo.json";

/// A store as loaded, and the file that its path led to then, which the save writes.
struct StoreFile {
  std::string path;    // the store's path as the run names it, before its links
  StorePath resolved;  // where the links led at the load
  RavoStore store;
};

/// The store at `path` (under `lock`, which lock_store took for it), or a new empty store when
/// nothing, a directory or another kind of file is there. An in-place rewrite that a killed run
/// left a copy of in the lock file is finished first. Fails when the path cannot be examined
/// (any error but "does not exist"), leads through a symbolic link owned by neither the user nor
/// root, or names a file that cannot be read, is not UTF-8 or is no store. The store views its
/// names and paths in the file, mapped when it can be; with LocationUse::read its table may
/// leave the entries unread.
std::expected<StoreFile, Fatal> load_store(const std::string& path, const StoreLock& lock,
                                           LocationUse use = LocationUse::change);

/// Writes the store of `file` to the file it was loaded from, so that the file always holds
/// either the old or the new text (see write_store_atomically); a file that already holds
/// exactly that text is left untouched. On failure the old content stays in place.
std::expected<void, Fatal> save_store(const StoreFile& file, const StoreLock& lock);

/// The whole content of the file at `path`, unchecked, mapped when it is a regular file that is
/// not empty and `mapping` allows it. Symbolic links are followed only when the user or root owns
/// them (ELOOP otherwise); ENOENT when nothing is there.
std::expected<FileBytes, IoError> read_store_file(const std::string& path,
                                                  FileBytes::Mapping mapping);

}  // namespace ravo
