// The system calls that ravo makes in more than one place: retried when a signal interrupts them,
// with every failure given back as an IoError.
#pragma once

#include "util/fd.hpp"
#include "util/io_error.hpp"

#include <cerrno>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace ravo {

/// The failure of a system call that set errno to `code`.
inline std::unexpected<IoError> os_error(int code) {
  return std::unexpected(IoError{.code = code});
}

/// Makes `call`, a system call that returns -1 and sets errno when it fails, again for as long
/// as a signal interrupts it (EINTR), and gives its last result. Local file systems seldom
/// return EINTR, but FUSE and NFS can from nearly any call, even fstat, fsync and rename.
template <typename Call>
auto retry_interrupted(Call call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) {
      return result;
    }
  }
}

/// open(2) of `path` with `flags` (and `mode` when it creates); the new descriptor.
std::expected<Fd, IoError> open_file(const char* path, int flags, mode_t mode = 0);

/// Whether lock_file waits for another holder of the lock to let go.
enum class LockWait { wait, no_wait };

/// Takes an exclusive flock(2) on the open file `fd`: with LockWait::no_wait it fails with
/// EWOULDBLOCK at once when another open file holds it.
std::expected<void, IoError> lock_file(int fd, LockWait wait);

/// Lets go of the flock on `fd`. Safe in a signal handler.
void unlock_file(int fd);

/// The text of the symbolic link at `path`, of any length.
std::expected<std::string, IoError> read_link(const char* path);

/// Fills `size` bytes at `out` from the system's random source in one call, or, when it cannot
/// give them, from the clock, the process id and a counter: enough for names and keys that
/// nobody could foresee, though not for secrets.
void fill_random(void* out, std::size_t size);

/// One read(2) of at most `size` bytes into `buffer`: the number read, 0 at the end.
std::expected<std::size_t, IoError> read_some(int fd, char* buffer, std::size_t size);

/// read_some from `offset` in the file (pread), leaving the file offset alone.
std::expected<std::size_t, IoError> read_some_at(int fd, char* buffer, std::size_t size,
                                                 off_t offset);

/// The whole content of the open file `fd`, read from its start whatever its offset (pread).
std::expected<std::string, IoError> read_from_start(int fd);

/// Writes all of `text` to `fd`, retrying short writes. A descriptor that the parent left
/// non-blocking is waited on instead of failing while its reader lags. A write that takes
/// nothing fails with EIO.
std::expected<void, IoError> write_fully(int fd, std::string_view text);

/// Writes as much of `text` to `fd` as it takes without waiting for a reader (pwritev2 with
/// RWF_NOWAIT): the number of bytes written, which is short, perhaps 0, once `fd` would make the
/// writer wait or cannot say so (EAGAIN, EOPNOTSUPP). Fails on any other error.
std::expected<std::size_t, IoError> write_without_waiting(int fd, std::string_view text);

/// write_fully from `offset` in the file (pwrite), leaving the file offset alone.
std::expected<void, IoError> write_fully_at(int fd, std::string_view text, off_t offset);

/// The effective user id of the process, asked of the system once: ravo never changes it.
uid_t effective_uid();

/// True when `fd` is a terminal.
bool is_terminal(int fd);

/// The current working directory as the system reports it, of any length.
std::expected<std::string, IoError> current_dir();

/// True when `path` names a directory, following symbolic links. The empty path and a path
/// holding a NUL byte (which would cut it short at the system call) name nothing.
bool is_directory(std::string_view path);

/// True when `path` names a regular file, following symbolic links; as is_directory otherwise.
bool is_regular_file(std::string_view path);

/// Creates the directory `path` and its missing parents (mode 0777 less the umask). Succeeds
/// when the directory is there afterwards, even if another process made it first.
std::expected<void, IoError> create_directories(const std::string& path);

/// `dir` joined with `name`, with one separator unless `dir` already ends with one; an empty
/// `dir` gives `name` alone.
std::string join_path(std::string_view dir, std::string_view name);

}  // namespace ravo
