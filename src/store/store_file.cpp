#include "store/store_file.hpp"

#include "store/atomic_write.hpp"
#include "store/rewrite_in_place.hpp"
#include "store/store_bytes.hpp"
#include "store/store_failure.hpp"
#include "store/store_json.hpp"
#include "util/fd.hpp"
#include "util/os.hpp"
#include "util/output.hpp"
#include "util/text.hpp"
#include "util/trace.hpp"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

namespace ravo {
namespace {

// An open store file and its status.
struct OpenStore {
  Fd fd;
  struct stat info;
};

// Opens `store`, a resolved path that named a regular file, for reading, with its status; links
// are not followed now, so nothing planted there since is read instead.
std::expected<OpenStore, IoError> open_resolved_store(const StorePath& store) {
  std::expected<Fd, IoError> fd =
      open_file(store.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (!fd) {
    return std::unexpected(fd.error());
  }
  OpenStore opened{.fd = std::move(*fd), .info = {}};
  if (retry_interrupted([&] { return ::fstat(opened.fd.get(), &opened.info); }) != 0) {
    // Read without knowing the size, as a file whose status is unknown is.
    opened.info = {};
  }
  return opened;
}

}  // namespace

std::expected<FileBytes, IoError> read_store_file(const std::string& path,
                                                  FileBytes::Mapping mapping) {
  const std::expected<StorePath, IoError> resolved = resolve_store_path(path);
  if (!resolved) {
    return std::unexpected(resolved.error());
  }
  if (!resolved->info) {
    return os_error(ENOENT);
  }
  const std::expected<OpenStore, IoError> opened = open_resolved_store(*resolved);
  if (!opened) {
    return std::unexpected(opened.error());
  }
  return read_store_bytes(opened->fd.get(), opened->info, mapping);
}

std::expected<StoreFile, Fatal> load_store(const std::string& path, const StoreLock& lock,
                                           LocationUse use) {
  // Only a missing file means that there is no store yet. A store that cannot be examined (a
  // failing disk, a directory that may not be searched, a link planted by someone else) is not
  // taken for a missing one, whose new store the save would then write over it.
  std::expected<StorePath, IoError> resolved = resolve_store_path(path);
  if (!resolved) {
    return read_failure(resolved.error());
  }
  // An in-place rewrite that a run was killed in the middle of is finished first, from the copy
  // that it kept of the new text.
  finish_interrupted_rewrite(*resolved, lock);
  StoreFile file{.path = path, .resolved = std::move(*resolved), .store = {}};
  // A directory or another kind of file counts as no store; the save then reports it.
  if (!file.resolved.info || !S_ISREG(file.resolved.info->st_mode)) {
    trace(1, [&] {
      return fill("Ravo data not found at '{}'. Creating new, empty, data store.\n",
                  {plain_out(path)});
    });
    return file;
  }
  std::expected<OpenStore, IoError> opened = open_resolved_store(file.resolved);
  if (!opened) {
    return read_failure(opened.error());
  }
  std::expected<FileBytes, IoError> text =
      read_store_bytes(opened->fd.get(), opened->info, FileBytes::Mapping::allowed);
  // A mapping stays when its file is closed.
  static_cast<void>(opened->fd.close());
  if (!text) {
    return read_failure(text.error());
  }
  const StoreOrigin origin = origin_of(opened->info, *text);
  // The record keeps the text and views its names and paths there, instead of copying them.
  std::expected<RavoStore, Fatal> store = parse_store_file(std::move(*text), use);
  if (!store) {
    return std::unexpected(std::move(store.error()));
  }
  file.store = std::move(*store);
  file.store.origin = origin;
  trace(1, [&] { return fill("Loaded data from '{}'\n", {plain_out(path)}); });
  return file;
}

std::expected<void, Fatal> save_store(const StoreFile& file, const StoreLock& lock) {
  // The file is examined again, for what became of it since the load.
  const std::expected<StorePath, IoError> resolved = refresh_store_path(file.path, file.resolved);
  if (!resolved) {
    return write_failure(resolved.error());
  }
  if (std::expected<void, Fatal> written = write_store_atomically(*resolved, file.store, lock);
      !written) {
    return written;
  }
  trace(2, [&] { return fill("Wrote Ravo store to {}.\n", {plain_out(file.path)}); });
  return {};
}

}  // namespace ravo
