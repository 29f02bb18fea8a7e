// Buffered standard output, unbuffered standard error, and what became of writing them.
#include "util/output.hpp"

#include "util/os.hpp"

#include <cerrno>
#include <expected>
#include <string>

#include <unistd.h>

namespace ravo {
namespace {

// Standard output is written once it holds this much, so that a long listing is not kept whole.
constexpr std::size_t k_flush_size = std::size_t{64} << 10;

std::string& stdout_buffer() {
  static std::string buffer;
  return buffer;
}

// The first failure of a write to standard output that is not a closed pipe.
std::optional<IoError>& stdout_failure() {
  static std::optional<IoError> failure;
  return failure;
}

// A terminal acts on control characters in what it is given, whatever the colour settings say,
// so only whether the stream is a terminal counts.
Display display_for_fd(int fd) {
  return ::isatty(fd) == 1 ? Display::terminal : Display::verbatim;
}

}  // namespace

Display out_display() {
  static const Display display = display_for_fd(STDOUT_FILENO);
  return display;
}

Display err_display() {
  static const Display display = display_for_fd(STDERR_FILENO);
  return display;
}

void write_all(int fd, std::string_view text) {
  static_cast<void>(write_fully(fd, text));
}

void out(std::string_view text) {
  std::string& buffer = stdout_buffer();
  buffer.append(text);
  if (buffer.size() >= k_flush_size) {
    flush_output();
  }
}

void flush_output() {
  std::string& buffer = stdout_buffer();
  // After a failure the rest is dropped: a later piece without the lost one between would
  // pass for whole output.
  if (!stdout_failure() && !buffer.empty()) {
    const std::expected<void, IoError> written = write_fully(STDOUT_FILENO, buffer);
    if (!written && written.error().code != EPIPE) {
      stdout_failure() = written.error();
    }
  }
  buffer.clear();
}

std::optional<IoError> output_error() {
  return stdout_failure();
}

void err(std::string_view text) {
  flush_output();
  write_all(STDERR_FILENO, text);
}

}  // namespace ravo
