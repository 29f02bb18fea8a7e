// The store file (.ravo.json): loading, locking and saving it without ever leaving it torn.
#include "store/store_file.hpp"

#include "report/fatal.hpp"
#include "store/store_json.hpp"
#include "store/unchanged_store.hpp"
#include "util/output.hpp"
#include "util/own_file.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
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

// The kernel gives up after 40 links in one lookup; a longer chain fails the same way here.
constexpr int k_max_link_hops = 40;

// Tries for a free temporary name before giving up; a clash is all but impossible.
constexpr int k_temp_name_attempts = 16;

// Temporary file names: the prefix, 16 hexadecimal digits, the suffix.
constexpr std::string_view k_temp_prefix = ".ravo.json.";
constexpr std::string_view k_temp_suffix = ".tmp";
constexpr std::size_t k_temp_digits = 16;

// How long an unlocked, empty temporary file is left alone: its creator may be between creating
// and locking it.
constexpr std::chrono::seconds k_empty_temp_grace{2};

// The descriptor of the store lock that lock_store took, or -1. While a save of this process has
// a temporary file, the lock file holds a mark (it is not empty); a mark left by a run that was
// killed in the middle of a save tells the next save that a temporary file may be left over.
int store_lock_fd = -1;

// Whether the save must look for temporary files that killed runs left: when a save before it
// was cut short, or when there is no lock file to tell.
bool leftovers_possible() {
  struct stat info {};
  return store_lock_fd < 0 || ::fstat(store_lock_fd, &info) != 0 || info.st_size > 0;
}

// Marks the lock file while a save has a temporary file; the mark is cleared when the save ends,
// however it ends, short of the process being killed, unless a later save must look for
// leftovers again: `keep` says so from the start, keep() once a temporary file could not be
// removed.
class SaveMark {
 public:
  explicit SaveMark(bool keep) : keep_(keep) {
    constexpr std::string_view k_mark = "saving\n";
    marked_ = store_lock_fd >= 0 && ::pwrite(store_lock_fd, k_mark.data(), k_mark.size(), 0) ==
                                        static_cast<ssize_t>(k_mark.size());
  }
  SaveMark(const SaveMark&) = delete;
  SaveMark& operator=(const SaveMark&) = delete;
  ~SaveMark() {
    if (marked_ && !keep_) {
      ::ftruncate(store_lock_fd, 0);
    }
  }
  void keep() { keep_ = true; }

 private:
  bool keep_;
  bool marked_ = false;
};

std::unexpected<IoError> os_error(int code) {
  return std::unexpected(IoError{.code = code});
}

// The directory part of `path` with its final '/', or "" when `path` has no '/'.
std::string_view directory_prefix(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

// The text of the symbolic link at `path`.
std::expected<std::string, IoError> read_link(const std::string& path) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) {
      return os_error(errno);
    }
    // A full buffer may mean the text was cut off, so read again with more room.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Whether a symbolic link with status `info` may be followed to the store: the user's own links
// and root's are, while a link that someone else planted in a home they can write to is not.
bool is_trusted_link(const struct stat& info) {
  return info.st_uid == ::geteuid() || info.st_uid == 0;
}

// The file that a store path finally names, and its status when something is there.
struct StorePath {
  std::string path;
  std::optional<struct stat> info;
};

// The file that `path` finally names after following symbolic links one by one. Unlike
// realpath this also works for a dangling link, whose target the save then creates, and it
// leaves the directories on the way alone, since a rename only needs the last component. Only
// "does not exist" means that nothing is there; any other failure to examine a name, and a link
// that is not trusted, is an error (ELOOP for the link, as for one that cannot be followed).
std::expected<StorePath, IoError> resolve_store_path(const std::string& path) {
  std::string current = path;
  for (int hops = 0;; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) {
        return StorePath{.path = std::move(current)};
      }
      return os_error(errno);
    }
    if (!S_ISLNK(info.st_mode)) {
      return StorePath{.path = std::move(current), .info = info};
    }
    if (hops == k_max_link_hops || !is_trusted_link(info)) {
      return os_error(ELOOP);
    }
    std::expected<std::string, IoError> target = read_link(current);
    if (!target) {
      return std::unexpected(target.error());
    }
    if (!target->empty() && target->front() == '/') {
      current = std::move(*target);
    } else {
      // A relative link is read from the directory that holds the link.
      current = std::string(directory_prefix(current)) + *target;
    }
  }
}

// Writes all of `text` to `fd`, retrying short and interrupted writes.
std::expected<void, IoError> write_fully(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return os_error(errno);
    }
    if (n == 0) {
      return os_error(EIO);
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Closes `fd`, reporting a failure (on some file systems the last write error shows up here).
std::expected<void, IoError> close_checked(int fd) {
  if (::close(fd) != 0 && errno != EINTR) {
    return os_error(errno);
  }
  return {};
}

// The new content of the store file: a whole text, or a store whose compact text is made piece
// by piece as it is written, so that the text is never in memory whole beside the store.
struct Content {
  std::string_view text;
  const RavoStore* store = nullptr;
  std::optional<JsonError>* json_error = nullptr;  // why the store's text could not be made
};

// Writes `content` to `fd`. When the store's text cannot be made, records why and fails with
// EINVAL; what was written by then must be thrown away.
std::expected<void, IoError> write_content(int fd, const Content& content) {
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
    *content.json_error = std::move(made.error());
    return os_error(EINVAL);
  }
  return io;
}

// Writes all of `text` to `fd` from its start, retrying short and interrupted writes.
std::expected<void, IoError> write_fully_at_start(int fd, std::string_view text) {
  off_t offset = 0;
  while (!text.empty()) {
    const ssize_t n = ::pwrite(fd, text.data(), text.size(), offset);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return os_error(errno);
    }
    if (n == 0) {
      return os_error(EIO);
    }
    text.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return {};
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
    const ssize_t n =
        ::pread(fd, text.data() + length, text.size() - length, static_cast<off_t>(length));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return os_error(errno);
    }
    if (n == 0) {
      text.resize(length);
      return text;
    }
    length += static_cast<std::size_t>(n);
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
std::expected<void, IoError> rewrite_in_place(int fd, FileKind kind, const Content& content) {
  std::string whole;
  Content ready = content;
  if (content.store != nullptr) {
    std::expected<std::string, JsonError> made = format_store_compact(*content.store);
    if (!made) {
      *content.json_error = std::move(made.error());
      ::close(fd);
      return os_error(EINVAL);
    }
    whole = std::move(*made);
    ready = Content{.text = whole};
  }
  if (kind == FileKind::other) {
    // A device or pipe is written to as it is; there is nothing to keep or put back.
    std::expected<void, IoError> result{};
    if (::ftruncate(fd, 0) != 0) {
      result = os_error(errno);
    } else {
      result = write_content(fd, ready);
    }
    std::expected<void, IoError> closed = close_checked(fd);
    return result ? closed : result;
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
    if (std::expected<void, IoError> written = write_fully_at_start(file, text); !written) {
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
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      // The lock marks the file as in use until the rename; remove_abandoned_temp_files leaves
      // locked files alone. Where locks are not supported nothing is ever removed.
      while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
      return TempFile{fd, std::move(path)};
    }
    last_error = errno;
    if (last_error != EEXIST && last_error != EINTR) {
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
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return errno == EACCES ? std::expected<void, IoError>{} : os_error(errno);
  }
  std::expected<void, IoError> result{};
  if (::fsync(fd) != 0 && errno != EINVAL) {
    result = os_error(errno);
  }
  ::close(fd);
  return result;
}

// Fills `temp` with `content` and moves it over `target`; `existing` holds the status of the
// file it replaces, if there is one. Removes the temporary file on failure; when even that
// fails, `mark` is kept, so that a later save looks for the file and removes it.
std::expected<void, IoError> commit_temp_file(TempFile temp, const std::string& target,
                                              const struct stat* existing, const Content& content,
                                              SaveMark& mark) {
  const auto fail = [&](int code, bool still_open) -> std::expected<void, IoError> {
    if (still_open) {
      ::close(temp.fd);
    }
    if (::unlink(temp.path.c_str()) != 0 && errno != ENOENT) {
      mark.keep();
    }
    return os_error(code);
  };
  if (existing != nullptr) {
    // The owner first: changing it clears set-user-id bits that the mode then puts back. Only
    // a privileged process may give a file away, so others keep the file as their own.
    if (::fchown(temp.fd, existing->st_uid, existing->st_gid) != 0 && errno != EPERM) {
      return fail(errno, true);
    }
    if (::fchmod(temp.fd, existing->st_mode & 07777) != 0) {
      return fail(errno, true);
    }
  }
  if (std::expected<void, IoError> written = write_content(temp.fd, content); !written) {
    return fail(written.error().code, true);
  }
  // The data must be on disk before the rename, or a crash could leave an empty store behind.
  if (::fsync(temp.fd) != 0) {
    return fail(errno, true);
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
    return fail(closed.error().code, false);
  }
  if (::rename(temp.path.c_str(), target.c_str()) != 0) {
    const int code = errno;
    release();
    return fail(code, false);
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

// For a save that writes nothing: removes what a save that was cut short left in `directory`
// when the lock file's mark says so, and clears the mark unless a file too new to judge is left.
// Without a mark, nothing is searched.
void tidy_after_cut_short_save(std::string_view directory) {
  struct stat info {};
  if (store_lock_fd < 0 || ::fstat(store_lock_fd, &info) != 0 || info.st_size == 0) {
    return;
  }
  if (!remove_abandoned_temp_files(directory)) {
    ::ftruncate(store_lock_fd, 0);
  }
}

// Opens the existing file at `path` (no link) for rewriting: for reading as well when it is a
// regular file, so that an in-place rewrite can keep its old text. A regular file that may be
// written but not read is opened for writing only.
std::expected<int, IoError> open_for_rewrite(const std::string& path, FileKind kind) {
  const auto open_with = [&](int access) {
    int fd = -1;
    do {
      fd = ::open(path.c_str(), access | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
  };
  int fd = open_with(kind == FileKind::regular ? O_RDWR : O_WRONLY);
  if (fd < 0 && kind == FileKind::regular && errno == EACCES) {
    fd = open_with(O_WRONLY);
  }
  if (fd < 0) {
    return os_error(errno);
  }
  return fd;
}

// Whether the open file `fd` may be read, as an in-place rewrite needs to keep the old text.
bool is_readable(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) == O_RDWR;
}

// write_store_text for either kind of content.
std::expected<void, IoError> write_store_content(const std::string& store_path,
                                                 const Content& content) {
  std::expected<StorePath, IoError> resolved = resolve_store_path(store_path);
  if (!resolved) {
    return std::unexpected(resolved.error());
  }
  const std::string& target = resolved->path;
  const struct stat* existing = resolved->info ? &*resolved->info : nullptr;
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
    // time, at the price of an fsync: the store the user may write is left as it is.
    if (content.store != nullptr && holds_compact_text(probe, *content.store)) {
      ::close(probe);
      tidy_after_cut_short_save(directory_prefix(target));
      return {};
    }
  }
  // Scanning the directory (a home of hundreds of files) costs more than the rest of a save of a
  // small store, so it is done only when a save may have left something behind.
  const bool undecided =
      leftovers_possible() && remove_abandoned_temp_files(directory_prefix(target));
  SaveMark mark(undecided);
  std::expected<TempFile, IoError> temp =
      create_temp_file(directory_prefix(target), existing != nullptr ? 0600 : 0666);
  if (!temp) {
    const int code = temp.error().code;
    // No file can be made beside a writable store: rewrite it in place instead, provided its
    // old text can be kept to be put back should that fail.
    if (probe >= 0 && (code == EACCES || code == EPERM || code == EROFS) && is_readable(probe)) {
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
  return commit_temp_file(std::move(*temp), target, existing, content, mark);
}

// Reads the store text from `store`, a resolved path that named a regular file; links are not
// followed now, so nothing planted there since is read instead.
std::expected<FileBytes, IoError> read_resolved_store(const StorePath& store,
                                                      FileBytes::Mapping mapping,
                                                      StoreOrigin* origin = nullptr) {
  int fd = -1;
  do {
    fd = ::open(store.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return os_error(errno);
  }
  std::expected<FileBytes, int> bytes = FileBytes::read(fd, mapping);
  if (bytes && origin != nullptr) {
    *origin = origin_of(fd, *bytes);
  }
  ::close(fd);
  if (!bytes) {
    return os_error(bytes.error());
  }
  if (!is_utf8(bytes->view())) {
    return std::unexpected(IoError{.invalid_utf8 = true});
  }
  return std::move(*bytes);
}

}  // namespace

std::string join_home(const std::string& home, std::string_view name) {
  if (home.empty()) {
    return std::string(name);
  }
  std::string path = home;
  if (path.back() != '/') {
    path.push_back('/');
  }
  path.append(name);
  return path;
}

void lock_store(const std::string& store_path) {
  const std::string lock_path = store_path + ".lock";
  const std::expected<OwnFile, IoError> lock = open_own_file(lock_path, O_RDWR, 0666);
  if (!lock) {
    // Without a writable home the save reports its own error, and a link or someone else's file
    // at the lock's name is left alone: the run is not stopped here.
    return;
  }
  int locked = -1;
  do {
    locked = ::flock(lock->fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  // The descriptor is never closed: the kernel drops the lock when the process ends, however
  // it ends, so a crashed run cannot block the next one.
  if (locked == 0) {
    store_lock_fd = lock->fd;
  }
}

std::expected<FileBytes, IoError> read_store_text(const std::string& store_path,
                                                  FileBytes::Mapping mapping) {
  std::expected<StorePath, IoError> resolved = resolve_store_path(store_path);
  if (!resolved) {
    return std::unexpected(resolved.error());
  }
  if (!resolved->info) {
    return os_error(ENOENT);
  }
  return read_resolved_store(*resolved, mapping);
}

RavoStore load_store(const std::string& store_path, std::uint8_t debug) {
  // Only a missing file means that there is no store yet. A store that cannot be examined (a
  // failing disk, a directory that may not be searched, a link planted by someone else) is not
  // taken for a missing one, whose new store the save would then write over it.
  const std::expected<StorePath, IoError> resolved = resolve_store_path(store_path);
  if (!resolved) {
    die("ERROR: Can't read from Ravo store!", describe(resolved.error()));
  }
  // A directory or another kind of file counts as no store; the save then reports it.
  if (!resolved->info || !S_ISREG(resolved->info->st_mode)) {
    if (debug >= 1) {
      out(fill("Ravo data not found at '{}'. Creating new, empty, data store.\n",
               {plain_out(store_path)}));
    }
    return RavoStore{};
  }
  // A store mapped from its file is read all through the run (and copied by the save). Should
  // another program cut the file short meanwhile, that read raises SIGBUS, which then ends the
  // run as a failed read instead of a crash.
  die_on_bus_error("ERROR: Can't read from Ravo store!", describe(os_error(EIO).error()));
  StoreOrigin origin;
  std::expected<FileBytes, IoError> text =
      read_resolved_store(*resolved, FileBytes::Mapping::allowed, &origin);
  if (!text) {
    die("ERROR: Can't read from Ravo store!", describe(text.error()));
  }
  // The record keeps the text and views its names and paths there, instead of copying them.
  std::expected<RavoStore, JsonError> store =
      parse_store_owning(std::move(*text), LocationTable::Verbatim::yes);
  if (!store) {
    die("ERROR: Could not load store or create a new one!", describe(store.error()));
  }
  store->origin = origin;
  if (debug >= 1) {
    out(fill("Loaded data from '{}'\n", {plain_out(store_path)}));
  }
  return std::move(*store);
}

std::expected<void, IoError> write_store_text(const std::string& store_path,
                                              std::string_view text) {
  return write_store_content(store_path, Content{.text = text});
}

void save_store(const std::string& store_path, const RavoStore& store, std::uint8_t debug) {
  // The text is made as it is written, so it is never in memory whole. A store that cannot be
  // written as JSON fails the save like any write error, leaving the old content in place.
  std::optional<JsonError> json_error;
  const std::expected<void, IoError> written =
      write_store_content(store_path, Content{.store = &store, .json_error = &json_error});
  if (json_error) {
    die("Cannot convert Ravo store to JSON!", describe(*json_error));
  }
  if (!written) {
    die("Could not write to Ravo store!", describe(written.error()));
  }
  if (debug >= 2) {
    out(fill("Wrote Ravo store to {}.\n", {plain_out(store_path)}));
  }
}

}  // namespace ravo
