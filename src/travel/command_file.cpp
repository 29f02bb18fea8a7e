// The command file (.ravocmd) that the shell function runs after ravo exits, and goto_path.
#include "travel/command_file.hpp"

#include "util/io_error.hpp"
#include "util/os.hpp"
#include "util/output.hpp"
#include "util/own_file.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <expected>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo {
namespace {

// True when the shell reads `c` as itself outside quotes, in any position of a word.
bool is_shell_safe(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
    return true;
  }
  switch (c) {
    case '_':
    case '@':
    case '%':
    case '+':
    case '=':
    case ':':
    case ',':
    case '.':
    case '/':
    case '-':
      return true;
    default:
      return false;
  }
}

// `text` as one shell word: unchanged when nothing in it is special, otherwise in single
// quotes, inside which only the quote itself needs care.
std::string shell_word(std::string_view text) {
  // zsh replaces a word that starts with an unquoted '=' by the path of the command named after
  // it, so "=ls" must be quoted even though '=' is safe elsewhere in a word.
  bool safe = !text.empty() && text.front() != '=';
  for (const char c : text) {
    if (!is_shell_safe(c)) {
      safe = false;
      break;
    }
  }
  if (safe) {
    return std::string(text);
  }
  std::string word = "'";
  for (const char c : text) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word.push_back(c);
    }
  }
  word.push_back('\'');
  return word;
}

// The descriptor that `path` names when it is /dev/fd/N, N in plain decimal, the form in which a
// shell function hands over the pipe it reads the move from; nullopt for any other path.
std::optional<int> handed_over_descriptor(std::string_view path) {
  constexpr std::string_view k_prefix = "/dev/fd/";
  if (!path.starts_with(k_prefix)) {
    return std::nullopt;
  }
  const std::string_view digits = path.substr(k_prefix.size());
  // Nine digits keep the number within an int; /dev/fd itself has no name with a leading zero.
  if (digits.empty() || digits.size() > 9 || (digits.size() > 1 && digits.front() == '0')) {
    return std::nullopt;
  }
  int fd = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    fd = fd * 10 + (c - '0');
  }
  return fd;
}

// Whether the move may go to `fd`: a pipe, or a regular file that no name leads to (ksh captures
// a command substitution in one). A file that some path reaches may be anybody's, and a
// descriptor the run did not inherit is not there at all.
bool is_hand_over(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    return false;
  }
  return S_ISFIFO(info.st_mode) || (S_ISREG(info.st_mode) && info.st_nlink == 0);
}

// Takes back a command file whose writing failed, so that the shell function finds no command
// to run: empties it while it is still open (`fd`, or -1 once closed), then removes it unless
// the name is known to lead to another file by now. When the removal fails too after the file
// was closed, it is opened again to be emptied; only a third failure in a row can leave a
// command behind.
void discard_command_file(const std::string& path, const OwnFile& file, int fd) {
  if (fd >= 0) {
    // Should this fail, removing the name below still takes the command away.
    static_cast<void>(retry_interrupted([fd] { return ::ftruncate(fd, 0); }));
    ::close(fd);
  }
  if (names_other_file(path, file)) {
    return;
  }
  if (retry_interrupted([&] { return ::unlink(path.c_str()); }) == 0 || fd >= 0) {
    return;
  }
  if (std::expected<OwnFile, IoError> again = open_own_file(path, O_WRONLY, 0666)) {
    if (again->device == file.device && again->inode == file.inode) {
      // The last attempt: after a failure here nothing is left to try.
      static_cast<void>(retry_interrupted([&] { return ::ftruncate(again->fd, 0); }));
    }
    ::close(again->fd);
  }
}

// Makes the open file `fd`, which held `old_size` bytes before `length` bytes were written at
// its start, end after those bytes. The file is written first and cut afterwards, and only when
// it held more, since the run has just removed it: ext4 starts writing a file back as soon as it
// is closed when it was truncated to zero and written again (auto_da_alloc), and the next run's
// removal of it would wait for that. The old bytes beyond the new ones are blanked with spaces
// before they are cut off, so that a run stopped in between leaves the new command and blank
// space, never the tail of an old command after it.
bool cut_after(int fd, off_t old_size, std::size_t length) {
  const auto end = static_cast<off_t>(length);
  if (old_size <= end) {
    return true;
  }
  static constexpr std::array<char, 512> k_spaces = [] {
    std::array<char, 512> spaces{};
    spaces.fill(' ');
    return spaces;
  }();
  for (off_t at = end; at < old_size;) {
    const auto piece = static_cast<std::size_t>(
        std::min<off_t>(old_size - at, static_cast<off_t>(k_spaces.size())));
    if (!write_fully_at(fd, std::string_view(k_spaces.data(), piece), at)) {
      return false;
    }
    at += static_cast<off_t>(piece);
  }
  return retry_interrupted([&] { return ::ftruncate(fd, end); }) == 0;
}

// Replaces the whole content of the command file at `path` with `content`, creating it when it
// is missing. Writes only into a regular file of the user's own, never through a link; after a
// failure the file is gone (or empty), never left with a command in it.
bool write_command_file(const std::string& path, std::string_view content) {
  if (const std::optional<int> fd = handed_over_descriptor(path)) {
    // One write: a pipe takes up to PIPE_BUF bytes whole. What a failure leaves behind cannot
    // be taken back, but it lacks the two line feeds that end every command, and the shell
    // function refuses it.
    return is_hand_over(*fd) && write_fully(*fd, content).has_value();
  }
  const std::expected<OwnFile, IoError> opened = open_own_file(path, O_WRONLY, 0666);
  if (!opened) {
    // Nothing was written, and what is there is not ours to remove.
    return false;
  }
  const int fd = opened->fd;
  if (!write_fully(fd, content) || !cut_after(fd, opened->size, content.size())) {
    discard_command_file(path, *opened, fd);
    return false;
  }
  // On some file systems a failed write is only reported here.
  if (!close_checked(fd)) {
    discard_command_file(path, *opened, -1);
    return false;
  }
  return true;
}

}  // namespace

std::string command_file_content(std::string_view target) {
  std::string text = plain(target);
  // Without "./" cd would take "-x" for an option and "+1" for a stack index.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    text.insert(0, "./");
  }
  std::string content = "cd ";
  content += shell_word(text);
  content += "\n\n";
  return content;
}

void hold_command_descriptor(const std::string& cmd_file) {
  const std::optional<int> fd = handed_over_descriptor(cmd_file);
  if (!fd || ::fcntl(*fd, F_GETFD) != -1 || errno != EBADF) {
    return;
  }
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0 || null == *fd) {
    return;
  }
  // Fails only for a number beyond the descriptor limit, which no file can take either.
  static_cast<void>(::dup3(null, *fd, O_CLOEXEC));
  ::close(null);
}

void remove_stale_command_file(const std::string& cmd_file, std::uint8_t debug) {
  // A pipe that a shell function hands over is new for each run: nothing stale is in it.
  if (handed_over_descriptor(cmd_file)) {
    return;
  }
  // Directories, dangling links and other kinds of file are not ours to delete.
  if (!is_regular_file(cmd_file)) {
    return;
  }
  if (debug >= 2) {
    out("Command file exists. Removing it!\n");
  }
  // unlink removes a link itself, never the file it points to.
  if (retry_interrupted([&] { return ::unlink(cmd_file.c_str()); }) != 0) {
    const int code = errno;
    if (debug >= 2) {
      err(fill("WARNING: Could not remove '{}': {}).\n",
               {plain_err(cmd_file), os_error_text(code)}));
    }
  }
}

Outcome goto_path(const std::string& cmd_file, std::string_view target, std::uint8_t debug) {
  if (!is_directory(target)) {
    err(fill("ERROR: '{}' is a non-existent path!\n", {plain_err(target)}));
    return Outcome::failed;
  }
  if (!write_command_file(cmd_file, command_file_content(target))) {
    err(fill("ERROR: Failed to write to '{}'!\n", {plain_err(cmd_file)}));
    return Outcome::failed;
  }
  if (debug >= 1) {
    out(fill("Wrote command file to '{}'.\n", {plain_out(cmd_file)}));
  }
  out(fill("Moving to '{}'.\n", {plain_out(target)}));
  return Outcome::done;
}

}  // namespace ravo
