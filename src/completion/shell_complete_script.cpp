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

std::string zsh_script(std::string_view header, std::string_view function,
                       std::string_view completion, std::string_view program) {
  // "#compdef" stays the first line, for a copy of the file in a directory of $fpath, which
  // compinit autoloads as the completion function: that defines no ravo function.
  const std::size_t first_line = completion.find('\n') + 1;
  std::string script(completion.substr(0, first_line));
  script += header;
  script += "if [[ $funcstack[1] != _" + identifier(program) + " ]]; then\n";
  script += function;
  script += "fi\n";
  script += completion.substr(first_line);
  return script;
}

std::string fish_script(std::string_view header, std::string_view function,
                        std::string_view completion, std::string_view /*program*/) {
  // fish loads a completion from the first directory of $fish_complete_path with a ravo.fish on
  // the first <Tab>, which may be one that it generated from the manual page: the directory that
  // this script is in goes before those, wherever it was moved to. fish would load the
  // completion of any other command from there too, so only a directory of the user's own under
  // the home directory goes there, never one that others may write to, such as /tmp.
  std::string script(header);
  script += function;
  script += completion;
  script += k_fish_directory;
  return script;
}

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
  if (const ScriptLayout layout = shell_info(shell).script_layout) {
    return layout(header, function, completion, program);
  }
  return header + function + completion;
}

}  // namespace ravo
