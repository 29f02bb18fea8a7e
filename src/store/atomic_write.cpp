// The temporary-file protocol and the in-place rewrite behind every save of the store.
#include "store/atomic_write.hpp"

#include "store/store_json.hpp"
#include "store/store_lock.hpp"
#include "store/unchanged_store.hpp"
#include "util/os.hpp"
#include "util/text.hpp"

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

// How long an unlocked, empty temporary file is left alone: its creator may be between creating
// and locking it.
constexpr std::chrono::seconds k_empty_temp_grace{2};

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

// The whole content of the open regular file `fd`, read from its start.
std::expected<std::string, IoError> read_whole(int fd) {
  std::string text;
  struct stat info {};
  grow_unfilled(text, ::fstat(fd, &info) == 0 && info.st_size > 0
                          ? static_cast<std::size_t>(info.st_size) + 1
                          : std::size_t{4096});
  std::size_t length = 0;
  for (;;) {
    if (length == text.size()) {
      grow_unfilled(text, text.size() * 2);
    }
    const std::expected<std::size_t, IoError> n =
        read_some_at(fd, text.data() + length, text.size() - length, static_cast<off_t>(length));
    if (!n) {
      return std::unexpected(n.error());
    }
    if (*n == 0) {
      text.resize(length);
      return text;
    }
    length += *n;
  }
}

// What kind of file a save rewrites in place.
enum class FileKind { regular, other };

// Makes `content` the whole content of the open file `fd` (opened for reading and writing when
// `kind` is regular) by truncating and rewriting it, then closes `fd` in every case. A store's
// text is made whole first, since nothing may be truncated before the new text is known to
// exist. A regular file's old text is read into memory beforehand (a mapping of the file would
// be cut short by the truncation) and written back after any failure, so that a failed save
// leaves the old store. Only a second failure, while the old text is written back, can leave
// the file short or empty; the report then names the first.
std::expected<void, WriteError> rewrite_in_place(int fd, FileKind kind,
                                                 const StoreContent& content) {
  std::string whole;
  StoreContent ready = content;
  if (content.store != nullptr) {
    std::expected<std::string, JsonError> made = format_store_compact(*content.store);
    if (!made) {
      ::close(fd);
      return std::unexpected(std::move(made.error()));
    }
    whole = std::move(*made);
    ready = StoreContent{.text = whole};
  }
  if (kind == FileKind::other) {
    // A device or pipe is written to as it is; there is nothing to keep or put back.
    std::expected<void, WriteError> result{};
    if (::ftruncate(fd, 0) != 0) {
      result = os_error(errno);
    } else {
      result = write_content(fd, ready);
    }
    std::expected<void, IoError> closed = close_checked(fd);
    if (!result) {
      return result;
    }
    return closed;
  }
  std::expected<std::string, IoError> old = read_whole(fd);
  if (!old) {
    ::close(fd);
    return std::unexpected(old.error());
  }
  const auto replace_text = [](int file, std::string_view text) -> std::expected<void, IoError> {
    if (::ftruncate(file, 0) != 0) {
      return os_error(errno);
    }
    if (std::expected<void, IoError> written = write_fully_at(file, text, 0); !written) {
      return written;
    }
    // A write error that the disk reports only later shows up here, while the old text can
    // still be put back.
    if (::fsync(file) != 0) {
      return os_error(errno);
    }
    return {};
  };
  std::expected<void, IoError> result = replace_text(fd, ready.text);
  if (result) {
    // A second descriptor keeps the file open should the checked close report a failure.
    const int spare = ::dup(fd);
    std::expected<void, IoError> closed = close_checked(fd);
    if (closed || spare < 0) {
      if (spare >= 0) {
        ::close(spare);
      }
      return closed;
    }
    fd = spare;
    result = closed;
  }
  static_cast<void>(replace_text(fd, *old));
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

// Creates a new, empty temporary file in `directory` (a prefix ending in '/', or "") with
// `mode` before the file-creation mask. Never opens an existing file or follows a link.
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
      // The lock marks the file as in use until the rename; remove_abandoned_temp_files leaves
      // locked files alone. Where locks are not supported nothing is ever removed.
      while (::flock(*fd, LOCK_EX) != 0 && errno == EINTR) {
      }
      return TempFile{*fd, std::move(path)};
    }
    last_error = fd.error().code;
    if (last_error != EEXIST) {
      break;
    }
  }
  return os_error(last_error);
}

// Makes the rename of a file in `directory` (a prefix ending in '/', or "") durable: without
// this a power loss soon after a save could bring back the old store, or none. A directory that
// the user may not read cannot be synced and is left as it is; a file system that cannot sync
// directories says so with EINVAL.
std::expected<void, IoError> sync_directory(std::string_view directory) {
  const std::string path = directory.empty() ? std::string(".") : std::string(directory);
  const std::expected<int, IoError> fd =
      open_file(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!fd) {
    return fd.error().code == EACCES ? std::expected<void, IoError>{} : os_error(fd.error().code);
  }
  std::expected<void, IoError> result{};
  if (::fsync(*fd) != 0 && errno != EINVAL) {
    result = os_error(errno);
  }
  ::close(*fd);
  return result;
}

// Fills `temp` with `content` and moves it over `target`; `existing` holds the status of the
// file it replaces, if there is one. Removes the temporary file on failure; when even that
// fails, `saving` is left set, so that a later save looks for the file and removes it.
std::expected<void, WriteError> commit_temp_file(TempFile temp, const std::string& target,
                                                 const struct stat* existing,
                                                 const StoreContent& content,
                                                 SaveInProgress& saving) {
  const auto fail = [&](WriteError cause, bool still_open) -> std::expected<void, WriteError> {
    if (still_open) {
      ::close(temp.fd);
    }
    if (::unlink(temp.path.c_str()) != 0 && errno != ENOENT) {
      saving.leave_set();
    }
    return std::unexpected(std::move(cause));
  };
  if (existing != nullptr) {
    // The owner first: changing it clears set-user-id bits that the mode then puts back. Only
    // a privileged process may give a file away, so others keep the file as their own.
    if (::fchown(temp.fd, existing->st_uid, existing->st_gid) != 0 && errno != EPERM) {
      return fail(IoError{.code = errno}, true);
    }
    if (::fchmod(temp.fd, existing->st_mode & 07777) != 0) {
      return fail(IoError{.code = errno}, true);
    }
  }
  if (std::expected<void, WriteError> written = write_content(temp.fd, content); !written) {
    return fail(std::move(written.error()), true);
  }
  // The data must be on disk before the rename, or a crash could leave an empty store behind.
  if (::fsync(temp.fd) != 0) {
    return fail(IoError{.code = errno}, true);
  }
  // A second descriptor of the same open file keeps the lock until the rename, while the
  // checked close still reports a late write error.
  const int lock_fd = ::dup(temp.fd);
  const auto release = [lock_fd] {
    if (lock_fd >= 0) {
      ::close(lock_fd);
    }
  };
  if (std::expected<void, IoError> closed = close_checked(temp.fd); !closed) {
    release();
    return fail(closed.error(), false);
  }
  if (::rename(temp.path.c_str(), target.c_str()) != 0) {
    const int code = errno;
    release();
    return fail(IoError{.code = code}, false);
  }
  release();
  return sync_directory(directory_prefix(target));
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

// Removes the temporary files that runs killed during a save left in `directory` (a prefix
// ending in '/', or ""). A run holds a lock on its temporary file from creation to rename, so a
// file that can be locked belongs to no living run. Errors are ignored: this is tidying only.
// Gives true when it left an empty file that is too new to judge, so a later save must look
// again.
bool remove_abandoned_temp_files(std::string_view directory) {
  const std::string path = directory.empty() ? std::string(".") : std::string(directory);
  const int dir_fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) {
    return false;
  }
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return false;
  }
  bool undecided = false;
  const auto now = std::chrono::system_clock::now();
  while (const dirent* entry = ::readdir(dir)) {
    if (!is_temp_name(entry->d_name)) {
      continue;
    }
    // Non-blocking, so that a pipe planted under such a name cannot stall the run.
    const int fd = ::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    struct stat info {};
    struct stat named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      const auto modified = std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::seconds(info.st_mtim.tv_sec) +
              std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
      // An empty file may be one whose creator has not locked it yet.
      const bool abandoned = info.st_size > 0 || now - modified > k_empty_temp_grace;
      undecided = undecided || !abandoned;
      // The name must still lead to the file that was examined.
      if (abandoned && ::fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          named.st_dev == info.st_dev && named.st_ino == info.st_ino) {
        ::unlinkat(dir_fd, entry->d_name, 0);
      }
    }
    ::close(fd);
  }
  ::closedir(dir);
  return undecided;
}

// Opens the existing file at `path` (no link) for rewriting: for reading as well when it is a
// regular file, so that an in-place rewrite can keep its old text. A regular file that may be
// written but not read is opened for writing only.
std::expected<int, IoError> open_for_rewrite(const std::string& path, FileKind kind) {
  const auto open_with = [&](int access) {
    return open_file(path.c_str(), access | O_NOFOLLOW | O_CLOEXEC);
  };
  std::expected<int, IoError> fd = open_with(kind == FileKind::regular ? O_RDWR : O_WRONLY);
  if (!fd && kind == FileKind::regular && fd.error().code == EACCES) {
    fd = open_with(O_WRONLY);
  }
  return fd;
}

// Whether the open file `fd` may be read, as an in-place rewrite needs to keep the old text.
bool is_readable(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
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
    // A device or pipe at the store path is written to, not replaced by a regular file.
    const FileKind kind = S_ISREG(existing->st_mode) ? FileKind::regular : FileKind::other;
    // A store that may not be written stays as it is and the save fails, even where the
    // directory would allow replacing it.
    std::expected<int, IoError> opened = open_for_rewrite(target, kind);
    if (!opened) {
      return std::unexpected(opened.error());
    }
    probe = *opened;
    if (kind == FileKind::other) {
      return rewrite_in_place(probe, kind, content);
    }
    // Rewriting the bytes that are already there would change nothing but the file's inode and
    // time, at the price of an fsync: the store the user may write is left as it is. Only what
    // a save that was cut short left is still tidied.
    if (content.store != nullptr && holds_compact_text(probe, *content.store)) {
      ::close(probe);
      if (save_was_cut_short() && !remove_abandoned_temp_files(directory_prefix(target))) {
        clear_save_record();
      }
      return {};
    }
  }
  // Scanning the directory (a home of hundreds of files) costs more than the rest of a save of a
  // small store, so it is done only when a save may have left something behind.
  const bool undecided =
      leftovers_possible() && remove_abandoned_temp_files(directory_prefix(target));
  SaveInProgress saving(undecided);
  std::expected<TempFile, IoError> temp =
      create_temp_file(directory_prefix(target), existing != nullptr ? 0600 : 0666);
  if (!temp) {
    const int code = temp.error().code;
    // No file can be made beside a writable store: rewrite it in place instead, provided its
    // old text can be kept to be put back should that fail.
    if (probe >= 0 && (code == EACCES || code == EPERM || code == EROFS) && is_readable(probe)) {
      // A store with a second name may be a hard link that someone planted to a file of the
      // user's elsewhere, which a rewrite in place would overwrite; a rename would not.
      struct stat info {};
      const int refusal = ::fstat(probe, &info) != 0 ? errno : info.st_nlink > 1 ? EMLINK : 0;
      if (refusal != 0) {
        ::close(probe);
        return os_error(refusal);
      }
      return rewrite_in_place(probe, FileKind::regular, content);
    }
    if (probe >= 0) {
      ::close(probe);
    }
    return std::unexpected(temp.error());
  }
  if (probe >= 0) {
    ::close(probe);
  }
  return commit_temp_file(std::move(*temp), target, existing, content, saving);
}

}  // namespace ravo
