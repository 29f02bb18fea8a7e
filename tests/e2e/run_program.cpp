// End-to-end harness: spawning with an explicit environment and collecting the output.
#include "harness_io.hpp"
#include "run_ravo.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#ifndef RAVO_BINARY
#error "RAVO_BINARY must name the ravo binary under test"
#endif

namespace ravo::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t k_read_chunk = 64 * 1024;
constexpr unsigned short k_tty_rows = 24;

/// One end of a child's standard stream in the parent, and the end the child gets.
struct Channel {
  Fd parent;  // pipe end or pty master, kept by the harness
  Fd child;   // pipe end or pty slave; the harness closes its copy once the child runs
};

/// `bytes` in double quotes with anything but printable ASCII as \xHH, cut after `limit` bytes.
std::string shown(std::string_view bytes, std::size_t limit) {
  static constexpr char k_hex[] = "0123456789abcdef";
  std::string text = "\"";
  for (const char c : bytes.substr(0, limit)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\') {
      text += c;
    } else {
      text += "\\x";
      text += k_hex[byte >> 4];
      text += k_hex[byte & 0xf];
    }
  }
  text += '"';
  if (bytes.size() > limit) {
    text += "... (" + std::to_string(bytes.size()) + " bytes)";
  }
  return text;
}

/// A bounded, printable command line for failure messages.
std::string describe_command(const std::string& path, const std::vector<std::string>& args) {
  constexpr std::size_t k_max_args = 8;
  constexpr std::size_t k_max_bytes = 60;
  std::string text = shown(path, k_max_bytes);
  for (std::size_t i = 0; i < std::min(args.size(), k_max_args); ++i) {
    text += ' ' + shown(args[i], k_max_bytes);
  }
  if (args.size() > k_max_args) {
    text += " ... (" + std::to_string(args.size()) + " arguments)";
  }
  return text;
}

/// Marks `fd` close-on-exec so no child inherits it by accident.
bool set_cloexec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

/// A pipe whose write end the child gets (`child_writes`) or whose read end it gets.
std::expected<Channel, std::string> open_pipe(bool child_writes) {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
    return std::unexpected("pipe2: " + errno_text(errno));
  }
  Fd read_end(fds[0]);
  Fd write_end(fds[1]);
  if (child_writes) {
    return Channel{std::move(read_end), std::move(write_end)};
  }
  return Channel{std::move(write_end), std::move(read_end)};
}

/// A pseudo-terminal whose slave the child writes to. Output post-processing is off, so the
/// harness sees the child's bytes as written ("\n" does not become "\r\n").
std::expected<Channel, std::string> open_pty(unsigned short columns) {
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_row = k_tty_rows;
  size.ws_col = columns;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    return std::unexpected("openpty: " + errno_text(errno));
  }
  Channel channel{Fd(master), Fd(slave)};
  if (!set_cloexec(master) || !set_cloexec(slave)) {
    return std::unexpected("fcntl on a pty: " + errno_text(errno));
  }
  termios settings{};
  if (::tcgetattr(slave, &settings) != 0) {
    return std::unexpected("tcgetattr: " + errno_text(errno));
  }
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  if (::tcsetattr(slave, TCSANOW, &settings) != 0) {
    return std::unexpected("tcsetattr: " + errno_text(errno));
  }
  return channel;
}

/// Rejects what execve would silently change: NUL bytes cut an argument short, and an empty
/// name or one holding '=' makes a different variable.
std::expected<void, std::string> check_command(const std::vector<std::string>& args,
                                               const Environment& env) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].find('\0') != std::string::npos) {
      return std::unexpected("argument " + std::to_string(i + 1) + " holds a NUL byte");
    }
  }
  for (const auto& [name, value] : env) {
    if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos ||
        value.find('\0') != std::string::npos) {
      return std::unexpected("environment variable " + shown(name, 60) + " cannot be passed");
    }
  }
  return {};
}

/// posix_spawn attributes, destroyed with the object.
struct SpawnAttributes {
  posix_spawnattr_t attr{};
  SpawnAttributes() { ::posix_spawnattr_init(&attr); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr); }
};

/// posix_spawn file actions, destroyed with the object.
struct SpawnActions {
  posix_spawn_file_actions_t actions{};
  SpawnActions() { ::posix_spawn_file_actions_init(&actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions); }
};

/// Starts `path` in a process group of its own with `stdin_fd` (-1: /dev/null), `out_fd` and
/// `err_fd` as its standard streams.
std::expected<pid_t, std::string> spawn(const std::string& path,
                                        const std::vector<std::string>& args,
                                        const RunOptions& options, int stdin_fd, int out_fd,
                                        int err_fd) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);

  std::vector<std::string> entries;
  entries.reserve(options.env.size());
  for (const auto& [name, value] : options.env) {
    entries.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  envp.reserve(entries.size() + 1);
  for (std::string& entry : entries) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);

  // Every step runs; the first failure, if any, is reported.
  SpawnActions actions;
  std::vector<int> codes;
  codes.push_back(stdin_fd >= 0 ? ::posix_spawn_file_actions_adddup2(&actions.actions, stdin_fd, 0)
                                : ::posix_spawn_file_actions_addopen(&actions.actions, 0,
                                                                     "/dev/null", O_RDONLY, 0));
  codes.push_back(::posix_spawn_file_actions_adddup2(&actions.actions, out_fd, 1));
  codes.push_back(::posix_spawn_file_actions_adddup2(&actions.actions, err_fd, 2));
  if (!options.cwd.empty()) {
    codes.push_back(::posix_spawn_file_actions_addchdir_np(&actions.actions, options.cwd.c_str()));
  }

  // The child starts with no blocked and no ignored signals whatever the test process has, and
  // leads its own process group so a timeout can kill everything it started.
  SpawnAttributes attributes;
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  codes.push_back(::posix_spawnattr_setflags(
      &attributes.attr,
      static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)));
  codes.push_back(::posix_spawnattr_setpgroup(&attributes.attr, 0));
  codes.push_back(::posix_spawnattr_setsigmask(&attributes.attr, &none));
  codes.push_back(::posix_spawnattr_setsigdefault(&attributes.attr, &all));
  for (const int code : codes) {
    if (code != 0) {
      return std::unexpected("preparing posix_spawn: " + errno_text(code));
    }
  }

  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, path.c_str(), &actions.actions, &attributes.attr,
                                    argv.data(), envp.data());
  if (spawned == E2BIG) {
    return std::unexpected("posix_spawn: " + errno_text(spawned) +
                           "; Linux takes at most 131071 bytes in one argument, and all "
                           "arguments with the environment must fit in a quarter of the stack "
                           "limit");
  }
  if (spawned != 0) {
    std::string where = options.cwd.empty() ? "" : " in " + shown(options.cwd, 200);
    return std::unexpected("posix_spawn" + where + ": " + errno_text(spawned));
  }
  return pid;
}

/// Keeps SIGPIPE from killing the test process when a child stops reading its input: blocked in
/// this thread for the run, and discarded afterwards if the run raised it.
struct SigpipeGuard {
  sigset_t pipe_only{};
  sigset_t previous{};
  bool was_pending = false;

  SigpipeGuard() {
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    was_pending = sigismember(&pending, SIGPIPE) == 1;
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;
  ~SigpipeGuard() {
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    if (!was_pending && sigismember(&pending, SIGPIPE) == 1) {
      const timespec no_wait{};
      ::sigtimedwait(&pipe_only, nullptr, &no_wait);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
};

/// Kills the child and everything else in its process group.
void kill_child(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

/// Reads what `stream` has into `sink`; end of file (or EIO, which a pty master reports once the
/// child closed the slave) closes it.
void drain(Fd& stream, std::string& sink, std::string& failure) {
  std::array<char, k_read_chunk> buffer{};
  const ssize_t count = ::read(stream.fd, buffer.data(), buffer.size());
  if (count > 0) {
    sink.append(buffer.data(), static_cast<std::size_t>(count));
  } else if (count == 0 || errno == EIO) {
    stream.reset();
  } else if (errno != EINTR && errno != EAGAIN) {
    failure = "read: " + errno_text(errno);
    stream.reset();
  }
}

/// Writes the next piece of `input` into `stream`; closes it when all is written or the child
/// closed its end.
void feed(Fd& stream, std::string_view input, std::size_t& offset, std::string& failure) {
  if (offset >= input.size()) {
    stream.reset();
    return;
  }
  const ssize_t count = ::write(stream.fd, input.data() + offset, input.size() - offset);
  if (count >= 0) {
    offset += static_cast<std::size_t>(count);
    if (offset >= input.size()) {
      stream.reset();
    }
  } else if (errno == EPIPE) {
    stream.reset();
  } else if (errno != EINTR && errno != EAGAIN) {
    failure = "write to stdin: " + errno_text(errno);
    stream.reset();
  }
}

/// Milliseconds left until `deadline`, as poll takes them (at least 1 while any remain).
int poll_wait(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

/// Runs the child to completion. A result comes back even after a timeout (`timed_out` set); an
/// error means it could not be run or its output could not be collected.
std::expected<RunResult, std::string> execute(const std::string& path,
                                              const std::vector<std::string>& args,
                                              const RunOptions& options) {
  if (auto checked = check_command(args, options.env); !checked) {
    return std::unexpected(checked.error());
  }
  auto out = options.stdout_tty ? open_pty(options.tty_columns) : open_pipe(true);
  if (!out) {
    return std::unexpected(out.error());
  }
  auto err = options.stderr_tty ? open_pty(options.tty_columns) : open_pipe(true);
  if (!err) {
    return std::unexpected(err.error());
  }
  std::optional<Channel> in;
  if (options.stdin_data) {
    auto pipe = open_pipe(false);
    if (!pipe) {
      return std::unexpected(pipe.error());
    }
    in = std::move(*pipe);
    // A full pipe must not stop the harness from reading the child's output.
    const int flags = ::fcntl(in->parent.fd, F_GETFL);
    if (flags < 0 || ::fcntl(in->parent.fd, F_SETFL, flags | O_NONBLOCK) != 0) {
      return std::unexpected("fcntl on the stdin pipe: " + errno_text(errno));
    }
  }

  std::optional<SigpipeGuard> sigpipe_guard;
  if (in) {
    sigpipe_guard.emplace();
  }
  const auto deadline = Clock::now() + options.timeout;
  auto pid = spawn(path, args, options, in ? in->child.fd : -1, out->child.fd, err->child.fd);
  if (!pid) {
    return std::unexpected(pid.error());
  }
  // Only the child may hold these ends now, so its exit shows up as end of file.
  out->child.reset();
  err->child.reset();
  if (in) {
    in->child.reset();
  }

  RunResult result;
  std::string failure;
  Fd input_stream = in ? std::move(in->parent) : Fd();
  std::size_t input_offset = 0;
  const std::string_view input = options.stdin_data ? *options.stdin_data : std::string_view();
  while (out->parent.open() || err->parent.open() || input_stream.open()) {
    if (Clock::now() >= deadline) {
      result.timed_out = true;
      break;
    }
    std::array<pollfd, 3> polled{};
    std::array<Fd*, 3> owners{};
    nfds_t count = 0;
    for (Fd* stream : {&out->parent, &err->parent, &input_stream}) {
      if (stream->open()) {
        const auto events = static_cast<short>(stream == &input_stream ? POLLOUT : POLLIN);
        polled[count] = pollfd{stream->fd, events, 0};
        owners[count] = stream;
        ++count;
      }
    }
    const int ready = ::poll(polled.data(), count, poll_wait(deadline));
    if (ready < 0 && errno != EINTR) {
      failure = "poll: " + errno_text(errno);
      break;
    }
    for (nfds_t i = 0; ready > 0 && i < count; ++i) {
      if (polled[i].revents == 0) {
        continue;
      }
      if (owners[i] == &input_stream) {
        feed(input_stream, input, input_offset, failure);
      } else {
        drain(*owners[i], owners[i] == &out->parent ? result.out : result.err, failure);
      }
    }
  }
  if (result.timed_out || !failure.empty()) {
    kill_child(*pid);
  }
  out->parent.reset();
  err->parent.reset();
  input_stream.reset();

  // The child may have closed its streams and still be running: it gets the same deadline.
  int wait_status = 0;
  bool killed = result.timed_out || !failure.empty();
  for (;;) {
    const pid_t waited = ::waitpid(*pid, &wait_status, killed ? 0 : WNOHANG);
    if (waited == *pid) {
      break;
    }
    if (waited < 0 && errno != EINTR) {
      return std::unexpected("waitpid: " + errno_text(errno));
    }
    if (waited == 0) {
      if (Clock::now() >= deadline) {
        result.timed_out = true;
        killed = true;
        kill_child(*pid);
      } else {
        ::poll(nullptr, 0, std::min(poll_wait(deadline), 5));
      }
    }
  }
  if (!failure.empty()) {
    return std::unexpected(failure);
  }
  if (WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    result.signalled = true;
    result.signal = WTERMSIG(wait_status);
    result.status = 128 + result.signal;
  }
  return result;
}

}  // namespace

Environment default_env(std::string_view home) {
  return Environment{{"HOME", std::string(home)}, {"PATH", "/usr/bin:/bin"}};
}

RunResult run_program(const std::string& path, const std::vector<std::string>& args,
                      const RunOptions& options) {
  constexpr std::size_t k_shown_output = 2000;
  auto result = execute(path, args, options);
  if (!result) {
    ADD_FAILURE() << "could not run " << describe_command(path, args) << ": " << result.error();
    return RunResult{};
  }
  if (result->timed_out) {
    ADD_FAILURE() << "timed out after " << options.timeout.count()
                  << " ms and was killed: " << describe_command(path, args)
                  << "\nstdout so far: " << shown(result->out, k_shown_output)
                  << "\nstderr so far: " << shown(result->err, k_shown_output);
  }
  return std::move(*result);
}

RunResult run_ravo(const std::vector<std::string>& args, const RunOptions& options) {
  return run_program(RAVO_BINARY, args, options);
}

std::string strip_ansi(std::string_view text) {
  constexpr char k_escape = '\x1b';
  constexpr char k_bell = '\x07';
  std::string plain;
  plain.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != k_escape) {
      plain += text[i++];
      continue;
    }
    ++i;
    if (i >= text.size()) {
      break;
    }
    if (text[i] == '[') {
      // CSI: parameter and intermediate bytes up to a final byte in @..~.
      ++i;
      while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) {
        ++i;
      }
      ++i;
    } else if (text[i] == ']') {
      // OSC: ends with BEL or with the string terminator ESC '\'.
      ++i;
      while (i < text.size() && text[i] != k_bell &&
             !(text[i] == k_escape && i + 1 < text.size() && text[i + 1] == '\\')) {
        ++i;
      }
      i += (i < text.size() && text[i] == k_escape) ? std::size_t{2} : std::size_t{1};
    } else {
      ++i;
    }
  }
  return plain;
}

}  // namespace ravo::e2e
