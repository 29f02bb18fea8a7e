// What the install and the package take from the shell table: the completion scripts and the
// shell functions, written for the binary where the install puts it (the build cannot run
// `ravo shell-complete` from there, and a script that names the binary in the build tree would
// break once that is gone), and where each goes.
//
// Usage: ravo_shell_files completions OUTPUT_DIR BINARY
//        ravo_shell_files functions OUTPUT_DIR BINARY DATA_DIR ZSH_COMPLETION_DIR MAN_DIR
//        ravo_shell_files remove-old-functions DATA_DIR
//        ravo_shell_files list
//
// `functions` writes each shell's function, shell/ravo.EXT as the build embedded it, as init.EXT
// for an install whose binary, data directory (share), zsh completion directory and manual page
// directory are the given absolute paths (`installed_function`); in the function of a shell whose
// completion only the installed function holds, that completion, for the same binary, takes the
// place of the line "# @RAVO_COMPLETION@".
//
// `remove-old-functions` removes the shell functions that older installs put under DATA_DIR
// (share): share/ravo/ravo.EXT, where shell-complete writes its scripts, and fish's
// share/fish/vendor_functions.d/ravo.fish, telling them by their first line.
//
// `list` prints one line per shell, its fields separated by tabs: the shell's name; the extension
// of its function (shell/ravo.EXT, installed as init.EXT); then, "-" each for a shell without a
// script of its own, the script's file name as `completions` writes it, the directory an install
// puts it in (under the data directory, share), the directory for an install into /usr ("-" when
// the same), and the script's installed name.
#include "cli/grammar.hpp"
#include "commands/command_table.hpp"
#include "completion/completion.hpp"
#include "completion/shell_function.hpp"
#include "util/os.hpp"
#include "util/text.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view k_program = "ravo";

int usage() {
  std::fputs(
      "usage: ravo_shell_files completions OUTPUT_DIR BINARY\n"
      "       ravo_shell_files functions OUTPUT_DIR BINARY DATA_DIR ZSH_COMPLETION_DIR "
      "MAN_DIR\n"
      "       ravo_shell_files remove-old-functions DATA_DIR\n"
      "       ravo_shell_files list\n",
      stderr);
  return 2;
}

// `text`, or "-" for an empty field.
std::string field(std::string_view text) {
  return text.empty() ? std::string("-") : std::string(text);
}

int list() {
  for (const ravo::ShellInfo& info : ravo::k_shells) {
    std::string line = std::string(info.name) + '\t' + std::string(info.function_file);
    if (ravo::has_script(info)) {
      line += '\t' + ravo::script_file_name(info.shell, k_program) + '\t' +
              field(info.install_dir) + '\t' + field(info.system_install_dir) + '\t' +
              ravo::fill(info.install_name, {k_program});
    } else {
      line += "\t-\t-\t-\t-";
    }
    line += '\n';
    std::fputs(line.c_str(), stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// Writes `text` to the file `path`, replacing it.
bool write_file(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "ravo_shell_files: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// Writes every shell's completion script into `dir`, each asking `binary` for the stored names.
int write_completions(std::string_view dir, std::string_view binary) {
  const ravo::Command grammar = ravo::build_ravo_cmd();
  for (const ravo::ShellInfo& info : ravo::k_shells) {
    if (!ravo::has_script(info)) {
      continue;
    }
    const std::string file = ravo::join_path(dir, ravo::script_file_name(info.shell, k_program));
    if (!write_file(file, ravo::generate_completion(info.shell, grammar, k_program, binary))) {
      return 1;
    }
  }
  return 0;
}

// Writes each shell's function into `output_dir` as init.EXT.
int write_functions(const std::string& output_dir, const ravo::InstallPaths& paths) {
  const ravo::Command grammar = ravo::build_ravo_cmd();
  for (const ravo::ShellInfo& info : ravo::k_shells) {
    const std::string target = output_dir + "/init." + std::string(info.function_file);
    const std::string text = ravo::installed_function(
        info.shell, paths,
        info.completion_in_function
            ? ravo::generate_completion(info.shell, grammar, k_program, paths.binary)
            : std::string());
    if (!write_file(target, text)) {
      return 1;
    }
  }
  return 0;
}

// Whether `line` is the first line of a shell function that older installs put at
// share/ravo/ravo.EXT: "# ravo for SHELL: the `ravo` command runs the ravo binary...".
bool is_old_function_line(std::string_view line) {
  constexpr std::string_view k_start = "# ravo for ";
  constexpr std::string_view k_rest = ": the `ravo` command runs the ravo binary";
  if (!line.starts_with(k_start)) {
    return false;
  }
  line.remove_prefix(k_start.size());
  std::size_t letters = 0;
  while (letters < line.size() && ((line[letters] >= 'A' && line[letters] <= 'Z') ||
                                   (line[letters] >= 'a' && line[letters] <= 'z'))) {
    ++letters;
  }
  return letters > 0 && line.substr(letters).starts_with(k_rest);
}

// The first line of the regular file at `path`, or nothing for anything else there (a link, a
// pipe, a directory), which is not opened in a way that could wait or follow it.
std::optional<std::string> first_line_of_regular_file(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  std::string head(256, '\0');
  ssize_t length = -1;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    length = ::read(fd, head.data(), head.size());
  }
  ::close(fd);
  if (length < 0) {
    return std::nullopt;
  }
  head.resize(static_cast<std::size_t>(length));
  return head.substr(0, head.find('\n'));
}

// Removes the old shell function at `path`, if that is one, saying what to load instead.
bool remove_old_function(const std::string& path, std::string_view instead) {
  const std::optional<std::string> line = first_line_of_regular_file(path);
  if (!line || !is_old_function_line(*line)) {
    return true;
  }
  std::printf("-- Removing the old shell function %s: %s\n", path.c_str(),
              std::string(instead).c_str());
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    std::fprintf(stderr, "ravo_shell_files: cannot remove %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

// Removes each old shell function under `data_dir`; every other file stays.
int remove_old_functions(const std::string& data_dir) {
  for (const ravo::ShellInfo& info : ravo::k_shells) {
    const std::string extension(info.function_file);
    // POSIX sh and the shells whose completion is in their function never had one there.
    if (info.shell != ravo::Shell::sh && !info.completion_in_function &&
        !remove_old_function(data_dir + "/ravo/ravo." + extension,
                             "load init." + extension + " instead")) {
      return 1;
    }
  }
  if (!remove_old_function(data_dir + "/fish/vendor_functions.d/ravo.fish",
                           "fish loads share/fish/vendor_conf.d/ravo.fish at its start")) {
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "completions") {
    return write_completions(argv[2], argv[3]);
  }
  if (argc == 7 && std::string_view(argv[1]) == "functions") {
    const std::string_view man_dir = argv[6];
    return write_functions(argv[2], {.binary = argv[3],
                                     .data_dir = argv[4],
                                     .zsh_completion_dir = argv[5],
                                     .man_dir = ravo::man_always_searches(man_dir) ? "" : man_dir});
  }
  if (argc == 3 && std::string_view(argv[1]) == "remove-old-functions") {
    return remove_old_functions(argv[2]);
  }
  if (argc == 2 && std::string_view(argv[1]) == "list") {
    return list();
  }
  return usage();
}
