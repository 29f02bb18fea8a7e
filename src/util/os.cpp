// EINTR-safe system calls and the path helpers built on them.
#include "util/os.hpp"

#include "util/text.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

namespace ravo {
namespace {

// Room for any ordinary path; deeper directories grow the buffer.
constexpr std::size_t k_initial_cwd_size = 4096;

// True when `path` names something whose mode `is_kind` accepts, following links.
template <typename Predicate>
bool names_file_of_kind(std::string_view path, Predicate is_kind) {
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    return false;
  }
  struct stat info {};
  // stat needs a terminated string, which a string_view does not promise, hence the copy.
  const std::string text(path);
  // A failed stat ends the test here, so is_kind never judges a status that was not filled in.
  return retry_interrupted([&] { return ::stat(text.c_str(), &info); }) == 0 &&
         is_kind(info.st_mode);
}

// Writes all of `text`, one `write_once(piece, written_so_far)` call at a time.
template <typename WriteOnce>
std::expected<void, IoError> write_all_with(int fd, std::string_view text, WriteOnce write_once) {
  // Counts what has been written so far; write_fully_at adds it to its offset, while write_fully
  // ignores it because write moves the file offset itself.
  off_t done = 0;
  while (!text.empty()) {
    const ssize_t n = write_once(text, done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == EAGAIN) {
        pollfd ready{fd, POLLOUT, 0};
        // Waits without a time limit. An interrupted poll just leads to another write, and so does
        // one that wakes for an error or hang-up, which that write then reports. If poll itself
        // fails, the caller gets the write's EAGAIN.
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR) {
          return os_error(EAGAIN);
        }
        continue;
      }
      return os_error(errno);
    }
    // The text is not empty here, so a result of 0 means no progress, and trying again could loop
    // forever.
    if (n == 0) {
      return os_error(EIO);
    }
    // With 10 bytes to write and 4 taken, 6 remain and done is 4.
    text.remove_prefix(static_cast<std::size_t>(n));
    done += n;
  }
  return {};
}

}  // namespace

std::expected<Fd, IoError> open_file(const char* path, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::open(path, flags, mode);
    if (fd >= 0) {
      return Fd(fd);
    }
    if (errno != EINTR) {
      return os_error(errno);
    }
  }
}

std::expected<std::size_t, IoError> read_some(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) {
      return static_cast<std::size_t>(n);
    }
    // Only an interruption is retried: on a non-blocking descriptor with nothing to read, EAGAIN
    // goes back to the caller, unlike in write_all_with, which waits.
    if (errno != EINTR) {
      return os_error(errno);
    }
  }
}

std::expected<std::size_t, IoError> read_some_at(int fd, char* buffer, std::size_t size,
                                                 off_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, size, offset);
    if (n >= 0) {
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) {
      return os_error(errno);
    }
  }
}

std::expected<std::string, IoError> read_from_start(int fd) {
  struct stat info {};
  // A failed fstat is not an error here: like a reported size of 0, it only means starting from a
  // buffer of fixed size.
  const bool sized = retry_interrupted([&] { return ::fstat(fd, &info); }) == 0 && info.st_size > 0;
  // One byte beyond the size lets the first read return everything and the second see the end.
  std::string text;
  grow_unfilled(text, sized ? static_cast<std::size_t>(info.st_size) + 1 : std::size_t{4096});
  std::size_t length = 0;
  for (;;) {
    // The buffer must have room before each read: a request for 0 bytes would return 0 and pass
    // for the end of the file.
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

std::expected<void, IoError> write_fully(int fd, std::string_view text) {
  return write_all_with(fd, text, [fd](std::string_view rest, off_t /*done*/) {
    return ::write(fd, rest.data(), rest.size());
  });
}

std::expected<std::size_t, IoError> write_without_waiting(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): iovec takes the bytes as void*.
    iovec piece{.iov_base = const_cast<char*>(text.data() + done), .iov_len = text.size() - done};
    // The offset -1 makes pwritev2 write at the file offset and advance it, as write does, so each
    // round continues where the last one stopped.
    const ssize_t n = retry_interrupted([&] { return ::pwritev2(fd, &piece, 1, -1, RWF_NOWAIT); });
    if (n < 0) {
      // Not a failure: what was written before this point still counts, and the caller can go on
      // from that number.
      if (errno == EAGAIN || errno == EOPNOTSUPP) {
        break;
      }
      return os_error(errno);
    }
    if (n == 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::expected<void, IoError> write_fully_at(int fd, std::string_view text, off_t offset) {
  // With offset 100 and a first write that takes 30 bytes, the next one starts at 130.
  return write_all_with(fd, text, [fd, offset](std::string_view rest, off_t done) {
    return ::pwrite(fd, rest.data(), rest.size(), offset + done);
  });
}

std::expected<void, IoError> lock_file(int fd, LockWait wait) {
  // Without LOCK_NB the call sleeps until the lock is free, and a signal that interrupts the sleep
  // does not end the wait, since the call is made again.
  const int operation = wait == LockWait::wait ? LOCK_EX : LOCK_EX | LOCK_NB;
  if (retry_interrupted([&] { return ::flock(fd, operation); }) != 0) {
    return os_error(errno);
  }
  return {};
}

void unlock_file(int fd) {
  static_cast<void>(retry_interrupted([fd] { return ::flock(fd, LOCK_UN); }));
}

std::expected<std::string, IoError> read_link(const char* path) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n =
        retry_interrupted([&] { return ::readlink(path, buffer.data(), buffer.size()); });
    if (n < 0) {
      return os_error(errno);
    }
    // readlink cuts a text that does not fit without saying so: a full buffer is read again
    // with more room.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    // A text of exactly 256 bytes also fills the first buffer, so only the second call, with 512,
    // shows that it is complete.
    buffer.resize(buffer.size() * 2);
  }
}

void fill_random(void* out, std::size_t size) {
  // GRND_NONBLOCK makes the call fail rather than wait while the random source is not ready. After
  // a failure or a short result the code below fills the whole buffer anew.
  if (::getrandom(out, size, GRND_NONBLOCK) == static_cast<ssize_t>(size)) {
    return;
  }
  // Each word a mix (splitmix64) of the clock, the process id and a counter that no two calls
  // of one process share.
  static std::uint64_t counter = 0;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::uint64_t state =
      static_cast<std::uint64_t>(now) ^ (static_cast<std::uint64_t>(::getpid()) << 32);
  auto* bytes = static_cast<unsigned char*>(out);
  for (std::size_t done = 0; done < size;) {
    // The counter moves on with each word and keeps its value between calls, so two calls at the
    // same clock reading still start from different states.
    state += 0x9E3779B97F4A7C15ull * ++counter;
    std::uint64_t word = state;
    word = (word ^ (word >> 30)) * 0xBF58476D1CE4E5B9ull;
    word = (word ^ (word >> 27)) * 0x94D049BB133111EBull;
    word ^= word >> 31;
    // The last word may be cut: 20 bytes are filled as 8, 8 and 4.
    const std::size_t piece = std::min(size - done, sizeof word);
    std::memcpy(bytes + done, &word, piece);
    done += piece;
  }
}

std::expected<std::string, IoError> current_dir() {
  std::string buffer(k_initial_cwd_size, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      // getcwd ends the path with a NUL inside the larger buffer; the string is cut to the path
      // alone.
      buffer.resize(std::strlen(buffer.c_str()));
      return buffer;
    }
    // ERANGE only means the buffer was too small; anything else is the real failure.
    if (errno == EINTR) {
      continue;
    }
    if (errno != ERANGE) {
      return os_error(errno);
    }
    buffer.resize(buffer.size() * 2);
  }
}

uid_t effective_uid() {
  static const uid_t uid = ::geteuid();
  return uid;
}

bool is_terminal(int fd) {
  termios settings{};
  // Any failure counts as not a terminal, a closed descriptor included.
  return retry_interrupted([&] { return ::tcgetattr(fd, &settings); }) == 0;
}

bool is_directory(std::string_view path) {
  return names_file_of_kind(path, [](mode_t mode) { return S_ISDIR(mode); });
}

bool is_regular_file(std::string_view path) {
  return names_file_of_kind(path, [](mode_t mode) { return S_ISREG(mode); });
}

std::expected<void, IoError> create_directories(const std::string& path) {
  if (is_directory(path)) {
    return {};
  }
  if (retry_interrupted([&] { return ::mkdir(path.c_str(), 0777); }) == 0) {
    return {};
  }
  // Saved at once, because the system call in is_directory may overwrite errno.
  const int code = errno;
  if (is_directory(path)) {
    return {};
  }
  // Only a missing parent can be mended by going on. Other failures, such as EEXIST for a plain
  // file of that name, are final.
  if (code != ENOENT) {
    return os_error(code);
  }
  // Trailing separators name the same directory; the parent is what comes before the last one.
  std::string trimmed = path;
  // Turns "a/b//" into "a/b", whose parent is "a"; without this the text before the last slash
  // would be "a/b/", the same directory again. The size check keeps a lone "/" whole.
  while (trimmed.size() > 1 && trimmed.back() == '/') {
    trimmed.pop_back();
  }
  const std::size_t slash = trimmed.rfind('/');
  // A single relative name or an entry directly under the root leaves no parent to create, which
  // also ends the recursion.
  if (slash == std::string::npos || slash == 0) {
    return os_error(code);
  }
  // For "/x/a/b" where only "/x" exists, this call makes "/x/a", and the mkdir after it can then
  // make "/x/a/b".
  if (auto parent = create_directories(trimmed.substr(0, slash)); !parent) {
    return parent;
  }
  if (retry_interrupted([&] { return ::mkdir(path.c_str(), 0777); }) != 0 && !is_directory(path)) {
    return os_error(errno);
  }
  return {};
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string joined(dir);
  // A separator after an empty dir would turn a relative name into an absolute path.
  if (!joined.empty() && joined.back() != '/') {
    joined += '/';
  }
  joined += name;
  return joined;
}

}  // namespace ravo
