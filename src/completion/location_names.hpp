// Location names for completion scripts: printed on request, before a run begins, without side
// effects.
#pragma once

#include "util/file_bytes.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace ravo {

/// True when the environment asks for the location names instead of a run (the completion
/// variable is set to "1").
bool location_names_requested();

/// The names of `store_text` (the store file's content) to offer, sorted, one per line; empty
/// names and names holding a control character (a line feed among them) or a bidirectional
/// control are left out. Nothing when the text is not UTF-8 or not a store.
std::optional<std::string> location_name_lines(FileBytes store_text);

/// Prints the location names of the user's store file, read without locking or writing
/// anything; prints nothing when there is no home, no store file or no readable store. Returns
/// the exit status, always 0.
int print_location_names();

}  // namespace ravo
