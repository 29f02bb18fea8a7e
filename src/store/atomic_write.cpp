#include "store/atomic_write.hpp"

#include "store/rewrite_in_place.hpp"
#include "store/store_failure.hpp"
#include "store/store_json.hpp"
#include "store/temp_file.hpp"
#include "store/unchanged_store.hpp"
#include "util/held_signals.hpp"
#include "util/os.hpp"

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo {
namespace {

// Writes the compact text of `store` to `fd` as it is made. When the text cannot be made, what
// was written by then must be thrown away.
std::expected<void, Fatal> write_compact_text(int fd, const RavoStore& store) {
  std::expected<void, IoError> io{};
  const std::expected<void, JsonError> made =
      write_store_compact(store, [&](std::string_view piece) {
        // After a failed write the rest of the text is still made, and only dropped.
        if (io) {
          io = write_fully(fd, piece);
        }
      });
  if (!made) {
    return format_failure(made.error());
  }
  if (!io) {
    return write_failure(io.error());
  }
  return {};
}

// Makes the text of `store` the whole content of the open device `file` by truncating it and
// writing to it: a device is written to as it is, with nothing to keep or put back.
std::expected<void, Fatal> write_to_device(Fd file, const RavoStore& store) {
  std::expected<void, Fatal> result{};
  if (retry_interrupted([&] { return ::ftruncate(file.get(), 0); }) != 0) {
    result = write_failure(IoError{.code = errno});
  } else {
    result = write_compact_text(file.get(), store);
  }
  const std::expected<void, IoError> closed = file.close();
  if (!result) {
    return result;
  }
  if (!closed) {
    return write_failure(closed.error());
  }
  return {};
}

// The directory `directory` (a prefix ending in '/', or "") opened for reading, for the save to
// look through and sync; no descriptor when the user may not read it, which leaves both undone.
std::expected<Fd, IoError> open_directory(std::string_view directory) {
  const std::string path = directory.empty() ? std::string(".") : std::string(directory);
  std::expected<Fd, IoError> fd = open_file(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!fd && fd.error().code == EACCES) {
    return Fd();
  }
  return fd;
}

// Makes the rename of a file in the open directory `dir_fd` durable: without this a power loss
// soon after a save could bring back the old store, or none. A directory that the user may not
// read (-1) is left as it is; a file system that cannot sync directories says so with EINVAL.
std::expected<void, Fatal> sync_directory(int dir_fd) {
  if (dir_fd >= 0 && retry_interrupted([dir_fd] { return ::fsync(dir_fd); }) != 0 &&
      errno != EINVAL) {
    return write_failure(IoError{.code = errno});
  }
  return {};
}

// Fills `temp` with the text of `store` and moves it over `target` in the open directory
// `dir_fd`; `existing` holds the status of the file it replaces, if there is one. Removes the
// temporary file on failure; when even that fails, the next save that changes the store removes
// it.
std::expected<void, Fatal> commit_temp_file(TempFile temp, const std::string& target, int dir_fd,
                                            const struct stat* existing, const RavoStore& store) {
  const auto fail = [&](std::unexpected<Fatal> cause) -> std::expected<void, Fatal> {
    static_cast<void>(temp.fd.close());
    retry_interrupted([&] { return ::unlink(temp.path.c_str()); });
    return cause;
  };
  const int fd = temp.fd.get();
  if (existing != nullptr) {
    // The owner first: changing it clears set-user-id bits that the mode then puts back. Only
    // a privileged process may give a file away, so others keep the file as their own.
    if (retry_interrupted([&] { return ::fchown(fd, existing->st_uid, existing->st_gid); }) != 0 &&
        errno != EPERM) {
      return fail(write_failure(IoError{.code = errno}));
    }
    if (retry_interrupted([&] { return ::fchmod(fd, existing->st_mode & 07777); }) != 0) {
      return fail(write_failure(IoError{.code = errno}));
    }
  }
  if (std::expected<void, Fatal> written = write_compact_text(fd, store); !written) {
    return fail(std::unexpected(std::move(written.error())));
  }
  // The data must be on disk before the rename, or a crash could leave an empty store behind.
  if (retry_interrupted([&] { return ::fsync(fd); }) != 0) {
    return fail(write_failure(IoError{.code = errno}));
  }
  // A second descriptor of the same open file keeps the lock until the rename, while the
  // checked close still reports a late write error.
  const std::expected<Fd, IoError> keeps_lock = temp.fd.duplicate();
  if (std::expected<void, IoError> closed = temp.fd.close(); !closed) {
    return fail(write_failure(closed.error()));
  }
  if (retry_interrupted([&] { return ::rename(temp.path.c_str(), target.c_str()); }) != 0) {
    return fail(write_failure(IoError{.code = errno}));
  }
  return sync_directory(dir_fd);
}

// What kind of file a save writes over.
enum class FileKind { regular, other };

// Opens the existing file at `path` (no link) for writing over it: for reading as well when it
// is a regular file, so that an in-place rewrite can keep its old text. A regular file that may
// be written but not read is opened for writing only. Non-blocking, so that a pipe put there
// since it was examined cannot stall the run.
std::expected<Fd, IoError> open_for_rewrite(const std::string& path, FileKind kind) {
  const auto open_with = [&](int access) {
    return open_file(path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  };
  std::expected<Fd, IoError> fd = open_with(kind == FileKind::regular ? O_RDWR : O_WRONLY);
  if (!fd && kind == FileKind::regular && fd.error().code == EACCES) {
    fd = open_with(O_WRONLY);
  }
  return fd;
}

// Whether the open file `fd` may be read, as an in-place rewrite needs to keep the old text.
bool is_readable(int fd) {
  const int flags = retry_interrupted([fd] { return ::fcntl(fd, F_GETFL); });
  return flags >= 0 && (flags & O_ACCMODE) == O_RDWR;
}

// Why an in-place rewrite of the open file `fd` is refused: a store with a second name may be a
// hard link that someone planted to a file of the user's elsewhere, which a rewrite in place
// would overwrite (a rename would not). 0 when nothing stands in the way.
int in_place_refusal(int fd) {
  struct stat info {};
  if (retry_interrupted([&] { return ::fstat(fd, &info); }) != 0) {
    return errno;
  }
  return info.st_nlink > 1 ? EMLINK : 0;
}

}  // namespace

std::expected<void, Fatal> write_store_atomically(const StorePath& resolved, const RavoStore& store,
                                                  const StoreLock& lock) {
  const std::string& target = resolved.path;
  const struct stat* existing = resolved.info ? &*resolved.info : nullptr;
  Fd probe;
  if (existing != nullptr) {
    if (S_ISDIR(existing->st_mode)) {
      return write_failure(IoError{.code = EISDIR});
    }
    // A pipe or socket cannot hold the store: its text would go to whoever reads there, or the
    // run would wait for a reader for ever.
    if (S_ISFIFO(existing->st_mode) || S_ISSOCK(existing->st_mode)) {
      return write_failure(IoError{.code = ESPIPE});
    }
    // A device at the store path is written to, not replaced by a regular file.
    const FileKind kind = S_ISREG(existing->st_mode) ? FileKind::regular : FileKind::other;
    // A store that may not be written stays as it is and the save fails, even where the
    // directory would allow replacing it.
    std::expected<Fd, IoError> opened = open_for_rewrite(target, kind);
    if (!opened) {
      return write_failure(opened.error());
    }
    if (kind == FileKind::other) {
      const HeldSignals held;
      return write_to_device(std::move(*opened), store);
    }
    // Rewriting the bytes that are already there would change nothing but the file's inode and
    // time, at the price of an fsync: the store the user may write is left as it is.
    if (holds_compact_text(opened->get(), store)) {
      return {};
    }
    probe = std::move(*opened);
  }
  // From here on the save changes files, and no TERM, HUP or INT cuts it short.
  const HeldSignals held;
  // What saves cut short left is removed before this save makes its own temporary file.
  // The directory is opened first: a save whose rename could not be made durable fails before
  // it touches anything.
  const std::expected<Fd, IoError> dir = open_directory(directory_prefix(target));
  if (!dir) {
    return write_failure(dir.error());
  }
  remove_abandoned_temp_files(dir->get());
  std::expected<TempFile, IoError> temp =
      create_temp_file(directory_prefix(target), existing != nullptr ? 0600 : 0666);
  if (temp) {
    static_cast<void>(probe.close());
    return commit_temp_file(std::move(*temp), target, dir->get(), existing, store);
  }
  // No file can be made beside a writable store: rewrite it in place instead, provided its old
  // text can be kept to be put back should that fail.
  const int code = temp.error().code;
  if (!probe.is_open() || (code != EACCES && code != EPERM && code != EROFS) ||
      !is_readable(probe.get())) {
    return write_failure(temp.error());
  }
  if (const int refusal = in_place_refusal(probe.get()); refusal != 0) {
    return write_failure(IoError{.code = refusal});
  }
  return rewrite_in_place(std::move(probe), store, lock);
}

}  // namespace ravo
