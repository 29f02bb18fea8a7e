// The text of the shell functions, shell/ravo.EXT, built into the program: the build writes them
// into a generated source (cmake/embed_shell_functions.cmake), so that there is one copy of each.
#pragma once

#include <string_view>

namespace ravo {

/// The text of shell/ravo.`extension` as the build found it; empty for an extension that has no
/// file there.
std::string_view function_file_text(std::string_view extension);

}  // namespace ravo
