// The temporary files that saves write beside the store: their names, making one, and removing
// those that saves cut short left behind.
#pragma once

#include "util/fd.hpp"
#include "util/io_error.hpp"

#include <expected>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace ravo {

/// A temporary file of a save, open for writing and locked until it is renamed or removed.
struct TempFile {
  Fd fd;
  std::string path;
};

/// Creates a new, empty temporary file named .ravo.json.HEX16.tmp in `directory` (a prefix
/// ending in '/', or "") with `mode` before the file-creation mask, and locks it. Never opens an
/// existing file or follows a link.
std::expected<TempFile, IoError> create_temp_file(std::string_view directory, mode_t mode);

/// Removes the temporary files that saves cut short left in the open directory `dir_fd`, whatever
/// they hold. A run holds a lock on its temporary file from creation to rename, so a file that can
/// be locked belongs to no living run (create_temp_file checks that its file was not removed
/// before it locked it). Errors are ignored: this is tidying only.
void remove_abandoned_temp_files(int dir_fd);

}  // namespace ravo
