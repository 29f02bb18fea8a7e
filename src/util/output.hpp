// The process's two output streams. Standard output is buffered and written in one call where
// the order of lines allows (a long output in pieces of 64 KiB); anything written to standard error
// first flushes standard output, so a terminal shows both in the order they were produced. While
// output is held (hold_output), what would make the process wait for its reader is kept in memory
// instead, in that same order. A failed write to standard output is remembered for the end of the
// run, except on a closed pipe (a reader such as `head` that has all it wants); nothing more is
// written there after it.
#pragma once

#include "util/io_error.hpp"
#include "util/text.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace ravo {

/// Appends `text` to standard output (buffered; written once 64 KiB have gathered).
void out(std::string_view text);

/// Flushes standard output, then writes `text` to standard error at once.
void err(std::string_view text);

/// The two streams that a run writes to.
enum class Stream { out, err };

/// out(`text`) or err(`text`).
void write_to(Stream stream, std::string_view text);

/// From now until flush_output, while the process holds the flock on `lock_fd` (-1: none),
/// nothing is written that would make the process wait for a reader: a pipe or a socket takes
/// what it has room for, and the rest, with all that follows, is kept in memory; what goes to a
/// terminal (which may be stopped) is kept whole; a regular file or a device such as /dev/null
/// is written to as before. flush_output lets go of the lock before it writes what was kept.
void hold_output(int lock_fd);

/// Ends holding output (letting go of its lock), then writes everything that was held and
/// whatever standard output still holds.
void flush_output();

/// Lets go of the lock of hold_output and does nothing else; safe in a signal handler. Later
/// flush_output calls do not let go of it again.
void release_held_output();

/// The first error that writing standard output met, other than a closed pipe; nothing while
/// everything written so far has arrived.
std::optional<IoError> output_error();

/// How standard output shows plain text: escaped when it is a terminal (decided once per run).
Display out_display();

/// How standard error shows plain text, decided the same way.
Display err_display();

/// `bytes` as plain text for standard output (see plain(bytes, display)).
inline std::string plain_out(std::string_view bytes) {
  return plain(bytes, out_display());
}

/// `bytes` as plain text for standard error.
inline std::string plain_err(std::string_view bytes) {
  return plain(bytes, err_display());
}

/// Writes all of `text` to file descriptor `fd`, retrying short writes; errors are ignored.
void write_all(int fd, std::string_view text);

}  // namespace ravo
