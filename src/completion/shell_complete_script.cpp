// The script that shell-complete writes: the shell's function followed by its completion.
#include "completion/shell_complete_script.hpp"

#include "completion/completion.hpp"
#include "completion/shell_function.hpp"
#include "util/text.hpp"

#include <cstddef>
#include <string_view>

namespace ravo {
namespace {

constexpr std::string_view k_fish_directory = R"FISH(
# Where fish finds this file again, when the directory is the user's own.
set -l __ravo_script_dir (builtin realpath -- (status dirname))
if string match -q -- "$HOME/*" $__ravo_script_dir
    and test -O $__ravo_script_dir
    __ravo_complete_from $__ravo_script_dir
end
)FISH";

}  // namespace

std::string shell_complete_script(Shell shell, const Command& grammar, std::string_view program,
                                  std::string_view binary, std::string_view script_path) {
  const std::string completion = generate_completion(shell, grammar, program, binary);
  if (completion.empty()) {
    return {};
  }
  // The first line is never a function's "# ravo for SHELL: ...", by which an install tells the
  // functions that older installs left where this script goes.
  const std::string header =
      fill("# The `{}` function and its completion for {}, written by `{} shell-complete`.\n",
           {program, shell_info(shell).title, program});
  const std::string function = script_function(shell, binary, script_path);
  switch (shell) {
    case Shell::zsh: {
      // "#compdef" stays the first line, for a copy of the file in a directory of $fpath, which
      // compinit autoloads as the completion function: that defines no ravo function.
      const std::size_t first_line = completion.find('\n') + 1;
      return completion.substr(0, first_line) + header + "if [[ $funcstack[1] != _" +
             identifier(program) + " ]]; then\n" + function + "fi\n" +
             completion.substr(first_line);
    }
    case Shell::fish:
      // fish loads a completion from the first directory of $fish_complete_path with a
      // ravo.fish on the first <Tab>, which may be one that it generated from the manual page:
      // the directory that this script is in goes before those, wherever it was moved to. fish
      // would load the completion of any other command from there too, so only a directory of
      // the user's own under the home directory goes there, never one that others may write to,
      // such as /tmp.
      return header + function + completion + std::string(k_fish_directory);
    case Shell::bash:
    case Shell::elvish:
    case Shell::powershell:
    case Shell::sh:
      break;
  }
  return header + function + completion;
}

}  // namespace ravo
