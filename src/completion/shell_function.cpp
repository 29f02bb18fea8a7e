// A shell's function filled in for an install or for the script of shell-complete.
#include "completion/shell_function.hpp"

#include "completion/completion.hpp"
#include "completion/function_files.hpp"
#include "util/char_class.hpp"
#include "util/os.hpp"
#include "util/text.hpp"

#include <cstddef>

namespace ravo {
namespace {

// The line of shell/ravo.EXT between the function and what an install adds to it; neither part
// holds it.
constexpr std::string_view k_install_part = "\n# @RAVO_INSTALL_PART@\n";

struct FunctionParts {
  std::string_view function;  // up to the marker line
  std::string_view install;   // after it
};

FunctionParts function_parts(Shell shell) {
  const std::string_view text = function_file_text(shell_info(shell).function_file);
  const std::size_t marker = text.find(k_install_part);
  if (marker == std::string_view::npos) {
    return {.function = text, .install = {}};
  }
  return {.function = text.substr(0, marker + 1),
          .install = text.substr(marker + k_install_part.size())};
}

// `text` as it goes between the single quotes of `shell`, where the placeholders stand.
std::string inside_quotes(Shell shell, std::string_view text) {
  const std::string in_quotes = shell_info(shell).quote(text);
  return in_quotes.substr(1, in_quotes.size() - 2);
}

// The line of the header comment that shows how to load `path`. A control character would end
// the comment (PowerShell takes a carriage return for a line break too) and put the rest of the
// path on a line of code, so such a path is not shown.
std::string header_load_line(Shell shell, std::string_view path) {
  for (std::size_t i = 0; i < path.size();) {
    const Utf8Step step = decode_utf8(path.substr(i));
    if (step.code_point && is_terminal_control(*step.code_point)) {
      return "(the line that loads this file: its path holds a control character)";
    }
    i += step.length;
  }
  return load_line(shell, path);
}

// The function part of `shell`'s file, naming `binary` and showing `path` in its header.
std::string filled_function(Shell shell, std::string_view binary, std::string_view path) {
  return substitute(function_parts(shell).function,
                    {{"@RAVO_BIN@", inside_quotes(shell, binary)},
                     {"@RAVO_LOAD_LINE@", header_load_line(shell, path)}});
}

}  // namespace

std::string installed_function(Shell shell, const InstallPaths& paths,
                               std::string_view completion) {
  const std::string file =
      join_path(paths.data_dir, "ravo/init." + std::string(shell_info(shell).function_file));
  return filled_function(shell, paths.binary, file) +
         substitute(function_parts(shell).install,
                    {{"@RAVO_DATADIR@", inside_quotes(shell, paths.data_dir)},
                     {"@RAVO_ZSH_COMPLETION_DIR@", inside_quotes(shell, paths.zsh_completion_dir)},
                     {"@RAVO_MANDIR@", inside_quotes(shell, paths.man_dir)},
                     {"# @RAVO_COMPLETION@\n", completion}});
}

std::string script_function(Shell shell, std::string_view binary, std::string_view script_path) {
  return filled_function(shell, binary, script_path);
}

std::string load_line(Shell shell, std::string_view path) {
  const std::string word = shell_info(shell).quote(path);
  return fill(shell_info(shell).load_line, {word, word});
}

bool man_always_searches(std::string_view dir) {
  while (dir.size() > 1 && dir.back() == '/') {
    dir.remove_suffix(1);
  }
  return dir == "/usr/share/man" || dir == "/usr/local/share/man" || dir == "/usr/man";
}

}  // namespace ravo
