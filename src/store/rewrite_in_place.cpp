#include "store/rewrite_in_place.hpp"

#include "store/rewrite_copy.hpp"
#include "store/store_failure.hpp"
#include "store/store_json.hpp"
#include "util/held_signals.hpp"
#include "util/os.hpp"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo {
namespace {

// Makes `text` the whole content of the open regular file `fd` and syncs it. The file is never
// cut short before the text is in: a shorter text is written padded with spaces to the file's
// length (white space after the value, which the reader takes), and only then is the rest cut
// off, so that a kill between the two leaves a file that reads as the new text.
std::expected<void, IoError> overwrite(int fd, std::string_view text) {
  struct stat info {};
  if (retry_interrupted([&] { return ::fstat(fd, &info); }) != 0) {
    return os_error(errno);
  }
  std::string padded;
  std::string_view written = text;
  if (info.st_size > 0 && static_cast<std::size_t>(info.st_size) > text.size()) {
    padded.reserve(static_cast<std::size_t>(info.st_size));
    padded = text;
    padded.append(static_cast<std::size_t>(info.st_size) - text.size(), ' ');
    written = padded;
  }
  if (std::expected<void, IoError> done = write_fully_at(fd, written, 0); !done) {
    return done;
  }
  const auto length = static_cast<off_t>(text.size());
  if (written.size() != text.size() &&
      retry_interrupted([&] { return ::ftruncate(fd, length); }) != 0) {
    return os_error(errno);
  }
  // A write error that the disk reports only later shows up here, while the old text can still
  // be put back.
  if (retry_interrupted([&] { return ::fsync(fd); }) != 0) {
    return os_error(errno);
  }
  return {};
}

}  // namespace

std::expected<void, Fatal> rewrite_in_place(Fd file, const RavoStore& store,
                                            const StoreLock& lock) {
  const std::expected<std::string, JsonError> text = format_store_compact(store);
  if (!text) {
    return format_failure(text.error());
  }
  struct stat info {};
  if (retry_interrupted([&] { return ::fstat(file.get(), &info); }) != 0) {
    return write_failure(IoError{.code = errno});
  }
  const std::expected<std::string, IoError> old = read_from_start(file.get());
  if (!old) {
    return write_failure(old.error());
  }
  const std::expected<bool, IoError> kept =
      keep_rewrite_copy(lock, static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino), *text);
  if (!kept) {
    return write_failure(kept.error());
  }
  std::expected<void, IoError> result = overwrite(file.get(), *text);
  if (result) {
    // A second descriptor keeps the file open should the checked close report a failure.
    std::expected<Fd, IoError> spare = file.duplicate();
    std::expected<void, IoError> closed = file.close();
    if (closed || !spare) {
      // The new text was synced before the close, whatever the close says.
      drop_rewrite_copy(lock);
      if (!closed) {
        return write_failure(closed.error());
      }
      return {};
    }
    file = std::move(*spare);
    result = closed;
  }
  if (overwrite(file.get(), *old)) {
    drop_rewrite_copy(lock);
  }
  return write_failure(result.error());
}

void finish_interrupted_rewrite(const StorePath& resolved, const StoreLock& lock) {
  const std::optional<RewriteCopy> copy = interrupted_rewrite(lock);
  if (!copy) {
    return;
  }
  const auto is_copied_file = [&](const struct stat& info) {
    return S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_dev) == copy->device &&
           static_cast<std::uint64_t>(info.st_ino) == copy->inode;
  };
  // A store replaced or removed since then is not the file the copy was made for.
  if (!resolved.info || !is_copied_file(*resolved.info)) {
    drop_rewrite_copy(lock);
    return;
  }
  const HeldSignals held;
  std::expected<Fd, IoError> fd =
      open_file(resolved.path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (!fd) {
    // The copy stays for a run that may write the store.
    return;
  }
  struct stat info {};
  if (retry_interrupted([&] { return ::fstat(fd->get(), &info); }) != 0 || !is_copied_file(info) ||
      !overwrite(fd->get(), copy->text)) {
    return;
  }
  if (fd->close()) {
    drop_rewrite_copy(lock);
  }
}

}  // namespace ravo
