// The command file (.ravocmd) that the shell function runs after ravo exits, and goto_path.
#include "travel/command_file.hpp"

#include "report/os_error.hpp"
#include "travel/move_link.hpp"
#include "util/fd.hpp"
#include "util/io_error.hpp"
#include "util/os.hpp"
#include "util/output.hpp"
#include "util/own_file.hpp"
#include "util/shell_quote.hpp"
#include "util/text.hpp"
#include "util/trace.hpp"

#include <cerrno>
#include <expected>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo {
namespace {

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
// to run: empties it while it is still open, then removes it unless the name is known to lead to
// another file by now. When the removal fails too after the file was closed, it is opened again
// to be emptied; only a third failure in a row can leave a command behind.
void discard_command_file(const std::string& path, OwnFile& file) {
  const bool was_open = file.fd.is_open();
  if (was_open) {
    // Should this fail, removing the name below still takes the command away.
    static_cast<void>(retry_interrupted([&] { return ::ftruncate(file.fd.get(), 0); }));
    static_cast<void>(file.fd.close());
  }
  if (names_other_file(path, file)) {
    return;
  }
  if (retry_interrupted([&] { return ::unlink(path.c_str()); }) == 0 || was_open) {
    return;
  }
  if (std::expected<OwnFile, IoError> again = open_own_file(path, O_WRONLY, 0666)) {
    if (again->device == file.device && again->inode == file.inode) {
      // The last attempt: after a failure here nothing is left to try.
      static_cast<void>(retry_interrupted([&] { return ::ftruncate(again->fd.get(), 0); }));
    }
  }
}

// Makes `content` the whole content of the command file at `path`, creating it when it is
// missing. Writes only into a regular file of the user's own, never through a link; after a
// failure the file is gone (or empty), never left with a command in it.
std::expected<void, IoError> write_command_file(const std::string& path, std::string_view content) {
  if (const std::optional<int> fd = handed_over_descriptor(path)) {
    // One write: a pipe takes up to PIPE_BUF bytes whole. What a failure leaves behind cannot
    // be taken back, but it lacks the two line feeds that end every command, and the shell
    // function refuses it.
    if (!is_hand_over(*fd)) {
      return os_error(EBADF);
    }
    return write_fully(*fd, content);
  }
  std::expected<OwnFile, IoError> opened = open_own_file(path, O_WRONLY, 0666);
  if (!opened) {
    // Nothing was written, and what is there is not ours to remove.
    return std::unexpected(opened.error());
  }
  // On some file systems a failed write is only reported by the close.
  std::expected<void, IoError> written = replace_content(*opened, content);
  if (!written) {
    discard_command_file(path, *opened);
  }
  return written;
}

}  // namespace

std::string command_file_content(std::string_view target) {
  std::string text = plain(target);
  // Without "./" cd would take "-x" for an option and "+1" for a stack index.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    text.insert(0, "./");
  }
  std::string content = "cd ";
  content += posix_word(text);
  content += "\n\n";
  return content;
}

void hold_command_descriptor(const std::string& cmd_file) {
  const std::optional<int> fd = handed_over_descriptor(cmd_file);
  if (!fd || ::fcntl(*fd, F_GETFD) != -1 || errno != EBADF) {
    return;
  }
  std::expected<Fd, IoError> null = open_file("/dev/null", O_RDONLY | O_CLOEXEC);
  if (!null) {
    return;
  }
  if (null->get() == *fd) {
    // The lowest free number was that one, and /dev/null holds it now for the rest of the run.
    static_cast<void>(null->release());
    return;
  }
  // Fails only for a number beyond the descriptor limit, which no file can take either.
  static_cast<void>(::dup3(null->get(), *fd, O_CLOEXEC));
}

void remove_stale_command_file(const std::string& cmd_file) {
  // A pipe that a shell function hands over is new for each run: nothing stale is in it.
  if (handed_over_descriptor(cmd_file)) {
    return;
  }
  // Directories, dangling links and other kinds of file are not ours to delete.
  if (!is_regular_file(cmd_file)) {
    return;
  }
  trace(2, "Command file exists. Removing it!\n");
  // unlink removes a link itself, never the file it points to.
  if (retry_interrupted([&] { return ::unlink(cmd_file.c_str()); }) != 0) {
    const int code = errno;
    trace(
        2,
        [&] {
          return fill("WARNING: Could not remove '{}': {}).\n",
                      {plain_err(cmd_file), os_error_text(code)});
        },
        Stream::err);
  }
}

Exit goto_path(const std::string& cmd_file, std::string_view target) {
  if (!is_directory(target)) {
    err(fill("ERROR: '{}' is a non-existent path!\n", {plain_err(target)}));
    return Exit::failure;
  }
  // tcsh and nushell take the move as a link through which they change directory.
  if (const std::optional<std::string> link = move_link_path()) {
    if (const std::expected<void, IoError> made = make_move_link(*link, target); !made) {
      err(fill("ERROR: Failed to make the link '{}': {}!\n",
               {plain_err(*link), os_error_text(made.error().code)}));
      return Exit::failure;
    }
    trace(1, [&] { return fill("Wrote command file to '{}'.\n", {plain_out(*link)}); });
  } else if (!write_command_file(cmd_file, command_file_content(target))) {
    err(fill("ERROR: Failed to write to '{}'!\n", {plain_err(cmd_file)}));
    return Exit::failure;
  } else {
    trace(1, [&] { return fill("Wrote command file to '{}'.\n", {plain_out(cmd_file)}); });
  }
  out(fill("Moving to '{}'.\n", {plain_out(target)}));
  return Exit::ok;
}

}  // namespace ravo
