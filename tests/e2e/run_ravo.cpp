// End-to-end harness: spawning with an explicit environment, collecting output, the sandbox.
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

/// An owned file descriptor, closed when it goes out of scope or is reset.
struct Fd {
  int fd = -1;

  Fd() = default;
  explicit Fd(int owned) : fd(owned) {}
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd = std::exchange(other.fd, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  /// Closes the descriptor if one is held.
  void reset() {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }
  /// Whether a descriptor is held.
  bool open() const { return fd >= 0; }
};

/// One end of a child's standard stream in the parent, and the end the child gets.
struct Channel {
  Fd parent;  // pipe end or pty master, kept by the harness
  Fd child;   // pipe end or pty slave; the harness closes its copy once the child runs
};

/// The system's text for errno value `code`.
std::string errno_text(int code) {
  return std::string(std::strerror(code)) + " (errno " + std::to_string(code) + ")";
}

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

/// Removes `path` and everything below it, first making directories writable and searchable so
/// a test that locked one does not leave it behind.
std::expected<void, std::string> remove_tree(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) {
      return {};
    }
    return std::unexpected("lstat " + path + ": " + errno_text(errno));
  }
  if (!S_ISDIR(info.st_mode)) {
    if (::unlink(path.c_str()) != 0) {
      return std::unexpected("unlink " + path + ": " + errno_text(errno));
    }
    return {};
  }
  ::chmod(path.c_str(), S_IRWXU);
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    return std::unexpected("opendir " + path + ": " + errno_text(errno));
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      names.emplace_back(name);
    }
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    if (auto removed = remove_tree(path + "/" + name); !removed) {
      return removed;
    }
  }
  if (::rmdir(path.c_str()) != 0) {
    return std::unexpected("rmdir " + path + ": " + errno_text(errno));
  }
  return {};
}

/// The current test's name, reduced to characters safe in a file name.
std::string test_label() {
  constexpr std::size_t k_max_label = 40;
  std::string label = "test";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    label = std::string(info->test_suite_name()) + "." + info->name();
  }
  for (char& c : label) {
    const auto byte = static_cast<unsigned char>(c);
    if (!(std::isalnum(byte) != 0 || c == '.' || c == '_' || c == '-')) {
      c = '_';
    }
  }
  return label.substr(0, k_max_label);
}

/// Creates `path` and its missing parents as directories.
bool make_directories(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) {
    ADD_FAILURE() << "cannot create directory " << path.native() << ": " << error.message();
    return false;
  }
  return true;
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

void RavoTest::SetUp() {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string base = (tmpdir != nullptr && *tmpdir != '\0') ? tmpdir : "/tmp";
  std::string pattern = base + "/ravo-e2e-" + test_label() + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    FAIL() << "mkdtemp " << pattern << ": " << errno_text(errno);
  }
  // Resolved, so paths the child reports (getcwd, canonical paths) compare equal to these.
  char* resolved = ::realpath(pattern.c_str(), nullptr);
  if (resolved == nullptr) {
    root_ = pattern;
    FAIL() << "realpath " << pattern << ": " << errno_text(errno);
  }
  root_ = resolved;
  std::free(resolved);
  home_ = root_ + "/home";
  work_ = root_ + "/cwd";
  for (const std::string& dir : {home_, work_}) {
    if (::mkdir(dir.c_str(), S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH) != 0) {
      FAIL() << "mkdir " << dir << ": " << errno_text(errno);
    }
  }
  options_ = RunOptions{};
  options_.env = default_env(home_);
  options_.cwd = work_;
}

void RavoTest::TearDown() {
  if (root_.empty()) {
    return;
  }
  if (HasFailure()) {
    std::fprintf(stderr, "kept the failed test's directory: %s\n", root_.c_str());
    return;
  }
  if (auto removed = remove_tree(root_); !removed) {
    ADD_FAILURE() << "cannot remove the test's directory: " << removed.error();
  }
}

void RavoTest::set_env(const std::string& name, const std::string& value) {
  options_.env[name] = value;
}

void RavoTest::unset_env(const std::string& name) {
  options_.env.erase(name);
}

RunResult RavoTest::run(const std::vector<std::string>& args) {
  return run_ravo(args, options_);
}

std::string RavoTest::resolve(std::string_view path) const {
  if (!path.empty() && path.front() == '/') {
    return std::string(path);
  }
  return work_ + "/" + std::string(path);
}

std::optional<std::string> RavoTest::read_file(std::string_view path) const {
  const std::string full = resolve(path);
  Fd file(::open(full.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.open()) {
    if (errno != ENOENT && errno != ENOTDIR) {
      ADD_FAILURE() << "cannot open " << full << ": " << errno_text(errno);
    }
    return std::nullopt;
  }
  std::string content;
  std::array<char, k_read_chunk> buffer{};
  for (;;) {
    const ssize_t count = ::read(file.fd, buffer.data(), buffer.size());
    if (count == 0) {
      return content;
    }
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      ADD_FAILURE() << "cannot read " << full << ": " << errno_text(errno);
      return std::nullopt;
    }
    content.append(buffer.data(), static_cast<std::size_t>(count));
  }
}

bool RavoTest::exists(std::string_view path) const {
  struct stat info {};
  return ::lstat(resolve(path).c_str(), &info) == 0;
}

bool RavoTest::write_file(std::string_view path, std::string_view content) {
  const std::string full = resolve(path);
  if (!make_directories(std::filesystem::path(full).parent_path())) {
    return false;
  }
  Fd file(::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file.open()) {
    ADD_FAILURE() << "cannot create " << full << ": " << errno_text(errno);
    return false;
  }
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t count = ::write(file.fd, content.data() + written, content.size() - written);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      ADD_FAILURE() << "cannot write " << full << ": " << errno_text(errno);
      return false;
    }
    written += static_cast<std::size_t>(count);
  }
  return true;
}

bool RavoTest::make_dir(std::string_view path) {
  return make_directories(resolve(path));
}

bool RavoTest::make_symlink(std::string_view target, std::string_view link) {
  const std::string full = resolve(link);
  if (!make_directories(std::filesystem::path(full).parent_path())) {
    return false;
  }
  if (::symlink(std::string(target).c_str(), full.c_str()) != 0) {
    ADD_FAILURE() << "cannot create symlink " << full << ": " << errno_text(errno);
    return false;
  }
  return true;
}

std::string RavoTest::ravo_json_path() const {
  return home_ + "/.ravo.json";
}

std::string RavoTest::ravocmd_path() const {
  return home_ + "/.ravocmd";
}

}  // namespace ravo::e2e
