// The temporary-file protocol and the in-place rewrite behind every save of the store.
#include "store/atomic_write.hpp"

#include "store/rewrite_copy.hpp"
#include "store/store_json.hpp"
#include "store/unchanged_store.hpp"
#include "util/held_signals.hpp"
#include "util/os.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo {
namespace {

// Tries for a free temporary name before giving up; a clash is all but impossible.
constexpr int k_temp_name_attempts = 16;

// Temporary file names: the prefix, 16 hexadecimal digits, the suffix.
constexpr std::string_view k_temp_prefix = ".ravo.json.";
constexpr std::string_view k_temp_suffix = ".tmp";
constexpr std::size_t k_temp_digits = 16;

// Writes `content` to `fd`. When the store's text cannot be made, records why and fails with
// EINVAL; what was written by then must be thrown away.
std::expected<void, WriteError> write_content(int fd, const StoreContent& content) {
  if (content.store == nullptr) {
    return write_fully(fd, content.text);
  }
  std::expected<void, IoError> io{};
  std::expected<void, JsonError> made =
      write_store_compact(*content.store, [&](std::string_view piece) {
        // After a failed write the rest of the text is still made, and only dropped.
        if (io) {
          io = write_fully(fd, piece);
        }
      });
  if (!made) {
    return std::unexpected(std::move(made.error()));
  }
  return io;
}

// What kind of file a save rewrites in place.
enum class FileKind { regular, other };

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

// Makes `content` the whole content of the open device `fd` by truncating it and writing to
// it, then closes `fd`: a device is written to as it is, with nothing to keep or put back.
std::expected<void, WriteError> write_to_device(int fd, const StoreContent& content) {
  std::expected<void, WriteError> result{};
  if (retry_interrupted([&] { return ::ftruncate(fd, 0); }) != 0) {
    result = os_error(errno);
  } else {
    result = write_content(fd, content);
  }
  std::expected<void, IoError> closed = close_checked(fd);
  if (!result) {
    return result;
  }
  return closed;
}

// Makes `content` the whole content of the open regular file `fd` (open for reading and
// writing) by writing over it, then closes `fd` in every case. The new text is made whole and
// kept in the lock file (keep_rewrite_copy) before the file is touched: a run killed in the
// middle, or a power loss, leaves it for the next run to finish. The old text is read into
// memory beforehand (a mapping of the file would change with it) and put back after any
// failure, so that a failed save leaves the old store; should even that fail, the copy stays
// for the next run. Without a lock file there is nowhere to keep a copy, and a kill or a power
// loss during the rewrite itself can leave the file torn.
std::expected<void, WriteError> rewrite_in_place(int fd, const StoreContent& content) {
  const auto fail = [fd](WriteError cause) -> std::expected<void, WriteError> {
    ::close(fd);
    return std::unexpected(std::move(cause));
  };
  std::string whole;
  std::string_view text = content.text;
  if (content.store != nullptr) {
    std::expected<std::string, JsonError> made = format_store_compact(*content.store);
    if (!made) {
      return fail(std::move(made.error()));
    }
    whole = std::move(*made);
    text = whole;
  }
  struct stat info {};
  if (retry_interrupted([&] { return ::fstat(fd, &info); }) != 0) {
    return fail(IoError{.code = errno});
  }
  std::expected<std::string, IoError> old = read_from_start(fd);
  if (!old) {
    return fail(old.error());
  }
  const std::expected<bool, IoError> kept = keep_rewrite_copy(
      static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), text);
  if (!kept) {
    return fail(kept.error());
  }
  std::expected<void, IoError> result = overwrite(fd, text);
  if (result) {
    // A second descriptor keeps the file open should the checked close report a failure.
    const int spare = retry_interrupted([fd] { return ::dup(fd); });
    std::expected<void, IoError> closed = close_checked(fd);
    if (closed || spare < 0) {
      if (spare >= 0) {
        ::close(spare);
      }
      // The new text was synced before the close, whatever the close says.
      drop_rewrite_copy();
      return closed;
    }
    fd = spare;
    result = closed;
  }
  if (overwrite(fd, *old)) {
    drop_rewrite_copy();
  }
  ::close(fd);
  return result;
}

// 64 unpredictable bits for a temporary name.
std::uint64_t random_bits() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) {
    return bits;
  }
  // Without the random source the clock and process id still make a clash unlikely, and
  // O_EXCL catches any that happens.
  static std::uint64_t counter = 0;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<std::uint64_t>(now) ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^
         (++counter * 0x9E3779B97F4A7C15ull);
}

// A temporary file opened for writing.
struct TempFile {
  int fd = -1;
  std::string path;
};

// Whether `path` still names the open file `fd`.
bool names_open_file(const std::string& path, int fd) {
  struct stat opened {};
  struct stat named {};
  return retry_interrupted([&] { return ::fstat(fd, &opened); }) == 0 &&
         retry_interrupted([&] { return ::lstat(path.c_str(), &named); }) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Creates a new, empty temporary file in `directory` (a prefix ending in '/', or "") with
// `mode` before the file-creation mask, and locks it. Never opens an existing file or follows a
// link.
std::expected<TempFile, IoError> create_temp_file(std::string_view directory, mode_t mode) {
  static constexpr std::array<char, 16> k_hex{'0', '1', '2', '3', '4', '5', '6', '7',
                                              '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  int last_error = EEXIST;
  for (int attempt = 0; attempt < k_temp_name_attempts; ++attempt) {
    std::string path(directory);
    path += k_temp_prefix;
    std::uint64_t bits = random_bits();
    for (std::size_t digit = 0; digit < k_temp_digits; ++digit) {
      path.push_back(k_hex[bits & 0xF]);
      bits >>= 4;
    }
    path += k_temp_suffix;
    const std::expected<int, IoError> fd =
        open_file(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd) {
      // The lock marks the file as in use until the rename; remove_abandoned_temp_files removes
      // only files it can lock. Another run's tidying may have locked and removed it before
      // this lock was taken: then the name leads elsewhere, and another name is tried. Where
      // locks are not supported, nothing is ever removed.
      const bool locked = retry_interrupted([&] { return ::flock(*fd, LOCK_EX); }) == 0;
      if (!locked || names_open_file(path, *fd)) {
        return TempFile{*fd, std::move(path)};
      }
      ::close(*fd);
      continue;
    }
    last_error = fd.error().code;
    if (last_error != EEXIST) {
      break;
    }
  }
  return os_error(last_error);
}

// The directory `directory` (a prefix ending in '/', or "") opened for reading, for the save to
// look through and sync; -1 when the user may not read it, which leaves both undone.
std::expected<int, IoError> open_directory(std::string_view directory) {
  const std::string path = directory.empty() ? std::string(".") : std::string(directory);
  const std::expected<int, IoError> fd =
      open_file(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!fd && fd.error().code == EACCES) {
    return -1;
  }
  return fd;
}

// Makes the rename of a file in the open directory `dir_fd` durable: without this a power loss
// soon after a save could bring back the old store, or none. A directory that the user may not
// read (-1) is left as it is; a file system that cannot sync directories says so with EINVAL.
std::expected<void, IoError> sync_directory(int dir_fd) {
  if (dir_fd >= 0 && retry_interrupted([dir_fd] { return ::fsync(dir_fd); }) != 0 &&
      errno != EINVAL) {
    return os_error(errno);
  }
  return {};
}

// Fills `temp` with `content` and moves it over `target` in the open directory `dir_fd`;
// `existing` holds the status of the file it replaces, if there is one. Removes the temporary
// file on failure; when even that fails, the next save that changes the store removes it.
std::expected<void, WriteError> commit_temp_file(TempFile temp, const std::string& target,
                                                 int dir_fd, const struct stat* existing,
                                                 const StoreContent& content) {
  const auto fail = [&](WriteError cause, bool still_open) -> std::expected<void, WriteError> {
    if (still_open) {
      ::close(temp.fd);
    }
    retry_interrupted([&] { return ::unlink(temp.path.c_str()); });
    return std::unexpected(std::move(cause));
  };
  if (existing != nullptr) {
    // The owner first: changing it clears set-user-id bits that the mode then puts back. Only
    // a privileged process may give a file away, so others keep the file as their own.
    if (retry_interrupted([&] { return ::fchown(temp.fd, existing->st_uid, existing->st_gid); }) !=
            0 &&
        errno != EPERM) {
      return fail(IoError{.code = errno}, true);
    }
    if (retry_interrupted([&] { return ::fchmod(temp.fd, existing->st_mode & 07777); }) != 0) {
      return fail(IoError{.code = errno}, true);
    }
  }
  if (std::expected<void, WriteError> written = write_content(temp.fd, content); !written) {
    return fail(std::move(written.error()), true);
  }
  // The data must be on disk before the rename, or a crash could leave an empty store behind.
  if (retry_interrupted([&] { return ::fsync(temp.fd); }) != 0) {
    return fail(IoError{.code = errno}, true);
  }
  // A second descriptor of the same open file keeps the lock until the rename, while the
  // checked close still reports a late write error.
  const int lock_fd = retry_interrupted([&] { return ::dup(temp.fd); });
  const auto release = [lock_fd] {
    if (lock_fd >= 0) {
      ::close(lock_fd);
    }
  };
  if (std::expected<void, IoError> closed = close_checked(temp.fd); !closed) {
    release();
    return fail(closed.error(), false);
  }
  if (retry_interrupted([&] { return ::rename(temp.path.c_str(), target.c_str()); }) != 0) {
    const int code = errno;
    release();
    return fail(IoError{.code = code}, false);
  }
  release();
  return sync_directory(dir_fd);
}

// Removes the file `name` in `dir_fd` when no living run holds it: when it is a regular file that
// can be locked and the name still leads to it.
void remove_if_abandoned(int dir_fd, const char* name) {
  // Non-blocking, so that a pipe planted under such a name cannot stall the run.
  const int fd = retry_interrupted(
      [&] { return ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) {
    return;
  }
  struct stat info {};
  struct stat named {};
  if (retry_interrupted([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0 &&
      retry_interrupted([&] { return ::fstat(fd, &info); }) == 0 && S_ISREG(info.st_mode) &&
      retry_interrupted([&] { return ::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW); }) ==
          0 &&
      named.st_dev == info.st_dev && named.st_ino == info.st_ino) {
    retry_interrupted([&] { return ::unlinkat(dir_fd, name, 0); });
  }
  ::close(fd);
}

// True when `name` has the form of create_temp_file's names.
bool is_temp_name(std::string_view name) {
  if (name.size() != k_temp_prefix.size() + k_temp_digits + k_temp_suffix.size() ||
      !name.starts_with(k_temp_prefix) || !name.ends_with(k_temp_suffix)) {
    return false;
  }
  const std::string_view digits = name.substr(k_temp_prefix.size(), k_temp_digits);
  return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Removes the temporary files that saves cut short left in the open directory `dir_fd`, whatever
// they hold. A run holds a lock on its temporary file from creation to rename, so a file that can
// be locked belongs to no living run (create_temp_file checks that its file was not removed
// before it locked it). Errors are ignored: this is tidying only.
void remove_abandoned_temp_files(int dir_fd) {
  if (dir_fd < 0) {
    return;
  }
  alignas(dirent64) char buffer[8192];
  for (;;) {
    const ssize_t size =
        retry_interrupted([&] { return ::getdents64(dir_fd, buffer, sizeof buffer); });
    if (size <= 0) {
      break;
    }
    for (ssize_t at = 0; at < size;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      if (is_temp_name(entry->d_name)) {
        remove_if_abandoned(dir_fd, entry->d_name);
      }
    }
  }
}

// Opens the existing file at `path` (no link) for rewriting: for reading as well when it is a
// regular file, so that an in-place rewrite can keep its old text. A regular file that may be
// written but not read is opened for writing only. Non-blocking, so that a pipe put there since
// it was examined cannot stall the run.
std::expected<int, IoError> open_for_rewrite(const std::string& path, FileKind kind) {
  const auto open_with = [&](int access) {
    return open_file(path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  };
  std::expected<int, IoError> fd = open_with(kind == FileKind::regular ? O_RDWR : O_WRONLY);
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

}  // namespace

std::string_view directory_prefix(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

std::expected<void, WriteError> write_content_atomically(const StorePath& resolved,
                                                         const StoreContent& content) {
  const std::string& target = resolved.path;
  const struct stat* existing = resolved.info ? &*resolved.info : nullptr;
  int probe = -1;
  if (existing != nullptr) {
    if (S_ISDIR(existing->st_mode)) {
      return os_error(EISDIR);
    }
    // A pipe or socket cannot hold the store: its text would go to whoever reads there, or the
    // run would wait for a reader for ever.
    if (S_ISFIFO(existing->st_mode) || S_ISSOCK(existing->st_mode)) {
      return os_error(ESPIPE);
    }
    // A device at the store path is written to, not replaced by a regular file.
    const FileKind kind = S_ISREG(existing->st_mode) ? FileKind::regular : FileKind::other;
    // A store that may not be written stays as it is and the save fails, even where the
    // directory would allow replacing it.
    std::expected<int, IoError> opened = open_for_rewrite(target, kind);
    if (!opened) {
      return std::unexpected(opened.error());
    }
    probe = *opened;
    if (kind == FileKind::other) {
      const HeldSignals held;
      return write_to_device(probe, content);
    }
    // Rewriting the bytes that are already there would change nothing but the file's inode and
    // time, at the price of an fsync: the store the user may write is left as it is.
    if (content.store != nullptr && holds_compact_text(probe, *content.store)) {
      ::close(probe);
      return {};
    }
  }
  // From here on the save changes files, and no TERM, HUP or INT cuts it short.
  const HeldSignals held;
  // What saves cut short left is removed before this save makes its own temporary file.
  // The directory is opened first: a save whose rename could not be made durable fails before
  // it touches anything.
  const std::expected<int, IoError> dir = open_directory(directory_prefix(target));
  if (!dir) {
    if (probe >= 0) {
      ::close(probe);
    }
    return std::unexpected(dir.error());
  }
  const int dir_fd = *dir;
  remove_abandoned_temp_files(dir_fd);
  std::expected<TempFile, IoError> temp =
      create_temp_file(directory_prefix(target), existing != nullptr ? 0600 : 0666);
  std::expected<void, WriteError> result{};
  if (temp) {
    if (probe >= 0) {
      ::close(probe);
    }
    result = commit_temp_file(std::move(*temp), target, dir_fd, existing, content);
  } else if (const int code = temp.error().code;
             probe >= 0 && (code == EACCES || code == EPERM || code == EROFS) &&
             is_readable(probe)) {
    // No file can be made beside a writable store: rewrite it in place instead, provided its
    // old text can be kept to be put back should that fail. A store with a second name may be a
    // hard link that someone planted to a file of the user's elsewhere, which a rewrite in place
    // would overwrite; a rename would not.
    struct stat info {};
    const int refusal = retry_interrupted([&] { return ::fstat(probe, &info); }) != 0 ? errno
                        : info.st_nlink > 1                                           ? EMLINK
                                                                                      : 0;
    if (refusal != 0) {
      ::close(probe);
      result = os_error(refusal);
    } else {
      result = rewrite_in_place(probe, content);
    }
  } else {
    if (probe >= 0) {
      ::close(probe);
    }
    result = std::unexpected(temp.error());
  }
  if (dir_fd >= 0) {
    ::close(dir_fd);
  }
  return result;
}

void finish_interrupted_rewrite(const StorePath& resolved) {
  const std::optional<RewriteCopy> copy = interrupted_rewrite();
  if (!copy) {
    return;
  }
  const auto is_copied_file = [&](const struct stat& info) {
    return S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_dev) == copy->device &&
           static_cast<std::uint64_t>(info.st_ino) == copy->inode;
  };
  // A store replaced or removed since then is not the file the copy was made for.
  if (!resolved.info || !is_copied_file(*resolved.info)) {
    drop_rewrite_copy();
    return;
  }
  const HeldSignals held;
  const std::expected<int, IoError> fd =
      open_file(resolved.path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (!fd) {
    // The copy stays for a run that may write the store.
    return;
  }
  struct stat info {};
  if (retry_interrupted([&] { return ::fstat(*fd, &info); }) != 0 || !is_copied_file(info)) {
    ::close(*fd);
    return;
  }
  if (!overwrite(*fd, copy->text)) {
    ::close(*fd);
    return;
  }
  if (close_checked(*fd)) {
    drop_rewrite_copy();
  }
}

}  // namespace ravo
