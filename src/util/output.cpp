// Buffered standard output, unbuffered standard error, output held back, and what became of it.
#include "util/output.hpp"

#include "util/os.hpp"

#include <cerrno>
#include <csignal>
#include <deque>
#include <expected>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ravo {
namespace {

// Standard output is written once it holds this much, so that a long listing is not kept whole.
constexpr std::size_t k_flush_size = std::size_t{64} << 10;

// The major device number of /dev/null, /dev/zero and /dev/full, which never make a writer wait.
constexpr unsigned k_memory_devices = 1;

// Output that waits for flush_output, in the order of writing: the stream, and its text from
// `start` on.
struct HeldText {
  int fd;
  std::string text;
  std::size_t start = 0;
};

// How a stream is written to while output is held: at once (a file or a device that never makes
// the writer wait), as far as it takes without waiting (a pipe or a socket), or not at all (a
// terminal, which could be stopped, and anything else).
enum class Way { at_once, without_waiting, held };

// Everything the two streams are made of.
struct Streams {
  std::string buffer;  // standard output not yet written
  // The first failure of a write to standard output that is not a closed pipe.
  std::optional<IoError> failure;
  bool holding = false;
  // The way of each stream while holding, decided when it is first written to: most runs write
  // nothing before flush_output, and so never ask.
  std::optional<Way> out_way;
  std::optional<Way> err_way;
  std::deque<HeldText> held;
};

Streams& streams() {
  static Streams state;
  return state;
}

// The lock that held output waits for, and whether it is still to be let go. Plain globals, so
// that a signal handler may let go of it.
int g_lock_fd = -1;
volatile std::sig_atomic_t g_release_pending = 0;

// A terminal acts on control characters in what it is given, whatever the colour settings say,
// so only whether the stream is a terminal counts.
Display display_for_fd(int fd) {
  return is_terminal(fd) ? Display::terminal : Display::verbatim;
}

// How output to `fd` goes while output is held.
Way way_for(int fd) {
  struct stat info {};
  if (retry_interrupted([&] { return ::fstat(fd, &info); }) != 0) {
    return Way::held;
  }
  const bool memory_device = S_ISCHR(info.st_mode) && ::major(info.st_rdev) == k_memory_devices;
  if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode) || memory_device) {
    return Way::at_once;
  }
  return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) ? Way::without_waiting : Way::held;
}

// Notes the failure of a write to standard output, unless it went into a closed pipe.
void note_out_failure(const IoError& error) {
  if (error.code != EPIPE) {
    streams().failure = error;
  }
}

// Writes `text` to `fd` now, waiting for the reader if need be. After a failure on standard
// output the rest is dropped: a later piece without the lost one between would pass for whole
// output.
void write_now(int fd, std::string_view text) {
  if (fd != STDOUT_FILENO) {
    write_all(fd, text);
    return;
  }
  if (streams().failure || text.empty()) {
    return;
  }
  if (const std::expected<void, IoError> written = write_fully(fd, text); !written) {
    note_out_failure(written.error());
  }
}

// Writes as much of `text` to `fd` as the reader takes without waiting: the rest of it, or
// nothing when a failure (noted for standard output) means the rest is dropped.
std::string_view write_what_fits(int fd, std::string_view text) {
  const std::expected<std::size_t, IoError> written = write_without_waiting(fd, text);
  if (!written) {
    if (fd == STDOUT_FILENO) {
      note_out_failure(written.error());
    }
    return {};
  }
  return text.substr(*written);
}

// Writes the held output, from its start, for as long as its readers take it without waiting,
// so that only as much is held as a reader lags behind.
void write_held_without_waiting() {
  Streams& state = streams();
  while (!state.held.empty()) {
    HeldText& piece = state.held.front();
    if ((piece.fd == STDOUT_FILENO ? state.out_way : state.err_way) != Way::without_waiting) {
      return;
    }
    const std::string_view rest =
        write_what_fits(piece.fd, std::string_view(piece.text).substr(piece.start));
    if (!rest.empty()) {
      piece.start = piece.text.size() - rest.size();
      return;
    }
    state.held.pop_front();
  }
}

// Writes `text` to `fd`, whose way while holding is `way`, and gives back the end of it that
// must be held. A pipe or a socket takes what it has room for once what was held before has
// gone; whatever must wait is held behind what was held before for any stream, so the output
// keeps the order in which it was made.
std::string_view emit(int fd, std::string_view text, std::optional<Way>& way) {
  Streams& state = streams();
  if (!state.holding) {
    write_now(fd, text);
    return {};
  }
  if (fd == STDOUT_FILENO && state.failure) {
    return {};
  }
  if (!way) {
    way = way_for(fd);
  }
  if (*way == Way::at_once) {
    write_now(fd, text);
    return {};
  }
  if (*way == Way::without_waiting) {
    write_held_without_waiting();
    if (state.held.empty()) {
      return write_what_fits(fd, text);
    }
  }
  return text;
}

// Hands what standard output gathered to the stream, or to the held output (the buffer itself,
// which is not copied).
void flush_buffer() {
  Streams& state = streams();
  if (state.buffer.empty()) {
    return;
  }
  const std::string_view rest = emit(STDOUT_FILENO, state.buffer, state.out_way);
  if (rest.empty()) {
    state.buffer.clear();
    return;
  }
  const std::size_t start = state.buffer.size() - rest.size();
  state.held.push_back({STDOUT_FILENO, std::exchange(state.buffer, {}), start});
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
  if (const std::string_view rest = emit(STDERR_FILENO, text, state.err_way); !rest.empty()) {
    state.held.push_back({STDERR_FILENO, std::string(rest)});
  }
}

void write_to(Stream stream, std::string_view text) {
  if (stream == Stream::out) {
    out(text);
  } else {
    err(text);
  }
}

void hold_output(int lock_fd) {
  streams().holding = true;
  g_lock_fd = lock_fd;
  g_release_pending = 1;
}

void release_held_output() {
  if (g_release_pending != 0) {
    g_release_pending = 0;
    if (g_lock_fd >= 0) {
      unlock_file(g_lock_fd);
    }
  }
}

void flush_output() {
  Streams& state = streams();
  if (state.holding) {
    state.holding = false;
    release_held_output();
    for (const HeldText& piece : state.held) {
      write_now(piece.fd, std::string_view(piece.text).substr(piece.start));
    }
    state.held.clear();
  }
  flush_buffer();
}

std::optional<IoError> output_error() {
  return streams().failure;
}

}  // namespace ravo
