// The shell-complete command: writes the shell function and completion script for the user's
// shell.
#include "commands/shell_complete.hpp"

#include "completion/shell_complete_script.hpp"
#include "completion/shells.hpp"
#include "util/os.hpp"
#include "util/output.hpp"
#include "util/own_file.hpp"
#include "util/text.hpp"
#include "util/trace.hpp"

#include <cstdlib>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>

namespace ravo {
namespace {

constexpr std::string_view k_program = "ravo";

// The path of this binary, which the script runs for the stored names whether or not its
// directory is on PATH; where the system does not tell it, the program's name, for PATH to find.
std::string own_binary() {
  std::expected<std::string, IoError> path = read_link("/proc/self/exe");
  if (!path || path->empty()) {
    return std::string(k_program);
  }
  return std::move(*path);
}

// Whether `path` inside double quotes is read by `shell` as it is. When it is not, the line that
// loads the script shows it in the shell's own single quotes instead, so that pasting the line
// runs nothing that a directory's name holds.
bool double_quotes_keep(Shell shell, std::string_view path) {
  const std::u32string_view unquoted = shell_info(shell).unquoted_in_double_quotes;
  for (std::size_t i = 0; i < path.size();) {
    const Utf8Step step = decode_utf8(path.substr(i));
    if (step.code_point && unquoted.find(*step.code_point) != std::u32string_view::npos) {
      return false;
    }
    i += step.length;
  }
  return true;
}

std::expected<Shell, Fatal> choose_shell(const Matches& matches) {
  if (const std::optional<std::string_view> name = get_one(matches, "shell")) {
    // The parser admits only the declared names, each of which has a row in the shell table.
    const std::optional<Shell> shell = shell_from_name(*name);
    trace(2, [&] { return fill("--shell invoked with '{}'\n", {plain_out(*name)}); });
    if (shell) {
      return *shell;
    }
  } else {
    const char* value = std::getenv("SHELL");
    if (const std::optional<Shell> shell = detect_shell(
            value == nullptr ? std::nullopt : std::optional<std::string_view>(value))) {
      return *shell;
    }
  }
  return std::unexpected(
      Fatal{.message = "Could not determine shell from environment! Use the '--shell' option to "
                       "specify a shell name."});
}

// The directory to write into: --dir as typed, else the per-user data directory (created on
// first use) when ~/.local/share exists, else the current directory. A --dir that is no
// directory ends the run with status 1, without saving.
std::expected<std::string, Fatal> choose_directory(const Run& run) {
  if (const std::optional<std::string_view> dir = get_one(run.matches, "dir")) {
    std::string given(*dir);
    if (!is_directory(given)) {
      return std::unexpected(
          Fatal{.message = fill("ERROR: '{}' is not a directory!", {plain_err(given)}),
                .status = Exit::failure});
    }
    return given;
  }
  const std::string share = join_path(run.home, ".local/share");
  if (is_directory(share)) {
    std::string data_dir = join_path(share, k_program);
    if (std::expected<void, IoError> made = create_directories(data_dir); !made) {
      return fatal(fill("ERROR: Could not create directory: {}", {plain_err(data_dir)}),
                   made.error());
    }
    return data_dir;
  }
  return or_fatal(current_dir(), "ERROR: No current dir?");
}

}  // namespace

Ending handle_shell_complete_cmd(const Run& run) {
  trace(2, "'shell-complete' called!\n");
  const std::expected<Shell, Fatal> shell = choose_shell(run.matches);
  if (!shell) {
    return std::unexpected(shell.error());
  }
  const std::expected<std::string, Fatal> dir = choose_directory(run);
  if (!dir) {
    return std::unexpected(dir.error());
  }
  const std::string path = join_path(*dir, script_file_name(*shell, k_program));

  out(fill("Generating completion script: '{}'\n", {plain_out(path)}));
  // Never written through a link or into someone else's file planted at the script's name.
  std::expected<OwnFile, IoError> file = open_own_file(path, O_WRONLY, 0666);
  if (!file) {
    return fatal("ERROR: Could not generate completion script!", file.error());
  }
  const std::string script =
      shell_complete_script(*shell, run.grammar, k_program, own_binary(), path);
  if (std::expected<void, IoError> written = replace_content(*file, script); !written) {
    return fatal("failed to write completion file", written.error());
  }
  out("To use it, 'source' the file in your current session, or from your shell initialization "
      "script:\n\n");
  if (double_quotes_keep(*shell, path)) {
    out(fill("   source \"{}\"\n\n", {plain_out(path)}));
  } else {
    out(fill("   source {}\n\n", {plain_out(shell_info(*shell).quote(path))}));
  }
  return Exit::ok;
}

}  // namespace ravo
