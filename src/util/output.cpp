#include "util/output.hpp"

#include <cerrno>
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
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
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
  write_all(STDOUT_FILENO, buffer);
  buffer.clear();
}

void err(std::string_view text) {
  flush_output();
  write_all(STDERR_FILENO, text);
}

}  // namespace ravo
