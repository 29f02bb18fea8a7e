// Buffered standard output, unbuffered standard error, output held back, and what became of it.
#include "util/output.hpp"

#include "util/os.hpp"

#include <cerrno>
#include <csignal>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ravo {
namespace {

// Standard output is written once it holds this much, so that a long listing is not kept whole.
constexpr std::size_t k_flush_size = std::size_t{64} << 10;

// The major device number of /dev/null, /dev/zero and /dev/full, which never make a writer wait.
constexpr unsigned k_memory_devices = 1;

// Output that waits for flush_output: the stream and its text, in the order of writing.
struct HeldText {
  int fd;
  std::string text;
};

// Everything the two streams are made of.
struct Streams {
  std::string buffer;  // standard output not yet written
  // The first failure of a write to standard output that is not a closed pipe.
  std::optional<IoError> failure;
  bool holding = false;
  // Whether each stream is held while holding, decided when it is first written to: most runs
  // write nothing before flush_output, and so never ask.
  std::optional<bool> hold_out;
  std::optional<bool> hold_err;
  std::vector<HeldText> held;
};

Streams& streams() {
  static Streams state;
  return state;
}

// The release of hold_output, and whether it is still to be called. Plain globals, so that a
// signal handler may call it.
void (*g_release)() = nullptr;
volatile std::sig_atomic_t g_release_pending = 0;

// A terminal acts on control characters in what it is given, whatever the colour settings say,
// so only whether the stream is a terminal counts.
Display display_for_fd(int fd) {
  return is_terminal(fd) ? Display::terminal : Display::verbatim;
}

// Whether a write to `fd` may wait for someone else: a reader of a pipe, socket or terminal.
// A regular file, a block device and /dev/null take what they are given at once.
bool could_block(int fd) {
  struct stat info {};
  if (retry_interrupted([&] { return ::fstat(fd, &info); }) != 0) {
    return true;
  }
  const bool memory_device = S_ISCHR(info.st_mode) && ::major(info.st_rdev) == k_memory_devices;
  return !S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode) && !memory_device;
}

// Whether output to `fd` waits for flush_output now, deciding it the first time.
bool holds(std::optional<bool>& held, int fd) {
  if (!streams().holding) {
    return false;
  }
  if (!held) {
    held = could_block(fd);
  }
  return *held;
}

// Writes `text` to standard output, unless an earlier piece was lost: a later piece without the
// lost one between would pass for whole output.
void write_out(std::string_view text) {
  Streams& state = streams();
  if (state.failure || text.empty()) {
    return;
  }
  const std::expected<void, IoError> written = write_fully(STDOUT_FILENO, text);
  if (!written && written.error().code != EPIPE) {
    state.failure = written.error();
  }
}

// Hands what standard output gathered to the stream, or to the held output.
void flush_buffer() {
  Streams& state = streams();
  if (state.buffer.empty()) {
    return;
  }
  if (holds(state.hold_out, STDOUT_FILENO)) {
    state.held.push_back({STDOUT_FILENO, std::exchange(state.buffer, {})});
    return;
  }
  write_out(state.buffer);
  state.buffer.clear();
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
  std::string& buffer = streams().buffer;
  buffer.append(text);
  if (buffer.size() >= k_flush_size) {
    flush_buffer();
  }
}

void err(std::string_view text) {
  flush_buffer();
  Streams& state = streams();
  if (holds(state.hold_err, STDERR_FILENO)) {
    state.held.push_back({STDERR_FILENO, std::string(text)});
    return;
  }
  write_all(STDERR_FILENO, text);
}

void hold_output(void (*release)()) {
  streams().holding = true;
  g_release = release;
  g_release_pending = 1;
}

void release_held_output() {
  if (g_release_pending != 0 && g_release != nullptr) {
    g_release_pending = 0;
    g_release();
  }
}

void flush_output() {
  Streams& state = streams();
  if (state.holding) {
    state.holding = false;
    release_held_output();
    for (HeldText& piece : state.held) {
      if (piece.fd == STDOUT_FILENO) {
        write_out(piece.text);
      } else {
        write_all(piece.fd, piece.text);
      }
    }
    state.held.clear();
  }
  flush_buffer();
}

std::optional<IoError> output_error() {
  return streams().failure;
}

}  // namespace ravo
