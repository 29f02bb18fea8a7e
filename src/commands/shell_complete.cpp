// The shell-complete command: writes a completion script for the user's shell.
#include "commands/shell_complete.hpp"

#include "cli/grammar.hpp"
#include "completion/completion.hpp"
#include "completion/shells.hpp"
#include "report/fatal.hpp"
#include "util/home.hpp"
#include "util/io_error.hpp"
#include "util/os.hpp"
#include "util/output.hpp"
#include "util/text.hpp"

#include <cstdlib>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

namespace ravo {
namespace {

constexpr std::string_view k_program = "ravo";

// The path of this binary, which the script runs for the stored names whether or not its
// directory is on PATH; where the system does not tell it, the program's name, for PATH to find.
std::string own_binary() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = retry_interrupted(
        [&] { return ::readlink("/proc/self/exe", buffer.data(), buffer.size()); });
    if (length <= 0) {
      return std::string(k_program);
    }
    // readlink cuts a path that does not fit without saying so.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The characters that `shell` still acts on inside double quotes: expansions, escapes, the
// closing quote, and history expansion in an interactive bash or zsh.
std::u32string_view unprotected_in_double_quotes(Shell shell) {
  switch (shell) {
    case Shell::bash:
    case Shell::sh:
    case Shell::zsh:
      return U"$`\"\\!";
    case Shell::fish:
      return U"$\"\\";
    case Shell::elvish:
      return U"\"\\";
    case Shell::powershell:
      // PowerShell also ends a string at the typographic double quotes.
      return U"$`\"\u201C\u201D\u201E";
  }
  return U"";
}

// Whether `path` inside double quotes is read by `shell` as it is. When it is not, the line that
// loads the script shows it in the shell's own single quotes instead, so that pasting the line
// runs nothing that a directory's name holds.
bool double_quotes_keep(Shell shell, std::string_view path) {
  const std::u32string_view unprotected = unprotected_in_double_quotes(shell);
  for (std::size_t i = 0; i < path.size();) {
    const Utf8Step step = decode_utf8(path.substr(i));
    if (step.code_point && unprotected.find(*step.code_point) != std::u32string_view::npos) {
      return false;
    }
    i += step.length;
  }
  return true;
}

Shell choose_shell(const Matches& matches, std::uint8_t debug) {
  if (const std::optional<std::string_view> name = get_one(matches, "shell")) {
    // The parser admits only the declared names, each of which has a row in the shell table.
    const std::optional<Shell> shell = shell_from_name(*name);
    if (debug >= 2) {
      out(fill("--shell invoked with '{}'\n", {plain_out(*name)}));
    }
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
  die("Could not determine shell from environment! Use the '--shell' option to specify a shell "
      "name.");
}

// The directory to write into: --dir as typed, else the per-user data directory (created on
// first use) when ~/.local/share exists, else the current directory.
std::string choose_directory(const Matches& matches) {
  if (const std::optional<std::string_view> dir = get_one(matches, "dir")) {
    std::string given(*dir);
    if (!is_directory(given)) {
      err(fill("ERROR: '{}' is not a directory!\n", {plain_err(given)}));
      exit_with(Exit::failure);
    }
    return given;
  }
  const std::optional<std::string> home = home_directory();
  if (!home) {
    die("ERROR: Cannot determine user's home directory!");
  }
  const std::string share = join_path(*home, ".local/share");
  if (is_directory(share)) {
    std::string data_dir = join_path(share, k_program);
    value_or_die(create_directories(data_dir),
                 fill("ERROR: Could not create directory: {}", {plain_err(data_dir)}));
    return data_dir;
  }
  return value_or_die(current_dir(), "ERROR: No current dir?");
}

}  // namespace

void handle_shell_complete_cmd(const Matches& matches, std::uint8_t debug) {
  if (debug >= 2) {
    out("'shell-complete' called!\n");
  }
  const Command grammar = build_ravo_cmd();
  const Shell shell = choose_shell(matches, debug);
  const std::string dir = choose_directory(matches);
  const std::string script_path = join_path(dir, script_file_name(shell, k_program));

  out(fill("Generating completion script: '{}'\n", {plain_out(script_path)}));
  const std::expected<std::string, ScriptError> written =
      write_completion_script(shell, grammar, k_program, own_binary(), dir);
  if (!written) {
    switch (written.error().stage) {
      case ScriptStage::open:
        die("ERROR: Could not generate completion script!", describe(written.error().error));
      case ScriptStage::write:
        die("failed to write completion file", describe(written.error().error));
    }
  }
  out("To use it, 'source' the file in your current session, or from your shell initialization "
      "script:\n\n");
  if (double_quotes_keep(shell, *written)) {
    out(fill("   source \"{}\"\n\n", {plain_out(*written)}));
  } else {
    out(fill("   source {}\n\n", {plain_out(shell_quoted(shell_info(shell).quoting, *written))}));
  }
}

}  // namespace ravo
