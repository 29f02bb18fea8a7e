// A shell's function (shell/ravo.EXT) filled in: as an install writes it (share/ravo/init.EXT),
// with what that install put in place for it, and as the script of shell-complete holds it.
#pragma once

#include "completion/shells.hpp"

#include <string>
#include <string_view>

namespace ravo {

/// The absolute paths that an installed function names, without any DESTDIR.
struct InstallPaths {
  std::string_view binary;              // the installed ravo
  std::string_view data_dir;            // share
  std::string_view zsh_completion_dir;  // where zsh's _ravo went
  std::string_view man_dir;             // share/man; empty when man always searches it
};

/// The text of `shell`'s function as an install writes it, share/ravo/init.EXT under
/// `paths.data_dir`: the function, then the loading of the completion and the manual page that
/// the install put in place. For a shell whose completion only the installed function holds,
/// `completion` takes the place of the install part's line "# @RAVO_COMPLETION@".
std::string installed_function(Shell shell, const InstallPaths& paths,
                               std::string_view completion = {});

/// The function alone, running `binary`, as the script that shell-complete writes at
/// `script_path` starts; the script's completion follows it.
std::string script_function(Shell shell, std::string_view binary, std::string_view script_path);

/// The line that loads the file `path` from `shell`'s start-up file, and does nothing once the
/// file is gone: the shell table's `load_line`, the path in the shell's single quotes.
std::string load_line(Shell shell, std::string_view path);

/// True when man searches `dir` for pages whatever PATH holds: the directories that man-db's
/// configuration names as mandatory, /usr/share/man, /usr/local/share/man and /usr/man.
bool man_always_searches(std::string_view dir);

}  // namespace ravo
