// The script that shell-complete writes: the shell's function and its completion in one file,
// which, loaded as the shell loads a file (`source`, `eval (slurp < FILE)` in elvish, `. FILE` in
// PowerShell), gives the shell both, as the start-up line of an install does.
#pragma once

#include "cli/grammar.hpp"
#include "completion/shells.hpp"

#include <string>
#include <string_view>

namespace ravo {

/// The script of `shell` that shell-complete writes at `script_path`: the function that runs
/// `binary` and moves the shell, then the completion of `program` that `generate_completion`
/// makes of `grammar`. Empty for a shell without completion.
std::string shell_complete_script(Shell shell, const Command& grammar, std::string_view program,
                                  std::string_view binary, std::string_view script_path);

}  // namespace ravo
