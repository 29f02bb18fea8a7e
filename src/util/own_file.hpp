// Files that ravo makes for itself beside the store and elsewhere: opened so that nothing planted
// at their path (a symbolic link, a hard link, a pipe, another user's file) is ever written
// through.
#pragma once

#include "util/fd.hpp"
#include "util/io_error.hpp"

#include <expected>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace ravo {

/// An open file of ravo's own, and the identity and size it had when it was opened.
struct OwnFile {
  Fd fd;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
};

/// Opens the file at `path` with `access` (O_WRONLY or O_RDWR), creating it with `mode` before
/// the file-creation mask when nothing is there. A symbolic link at `path` itself is not
/// followed (ELOOP), a pipe or socket does not block the call, anything but a regular file owned
/// by the effective user is closed again (EPERM) before a byte is written, and so is a file with
/// more than one name (EMLINK), which may be a hard link to a file elsewhere. The file is not
/// truncated.
std::expected<OwnFile, IoError> open_own_file(const std::string& path, int access, mode_t mode);

/// Makes `text` the whole content of `file`, which held `file.size` bytes when it was opened:
/// written from the start, then, when the file held more, the old bytes beyond the new ones
/// blanked with spaces and cut off, so that a run stopped in between leaves the new text and
/// blank space, never the tail of the old text after it. The file is never cut to zero first:
/// ext4 starts writing back a file that was truncated to zero and written again as soon as it
/// is closed (auto_da_alloc), which a later removal of it would wait for. Then closes the file,
/// reporting a failure of the close too; after a failed write the file is still open.
std::expected<void, IoError> replace_content(OwnFile& file, std::string_view text);

/// Whether `path` is known to name something other than `file` now (a link to it counts as
/// other); false also when `path` cannot be examined.
bool names_other_file(const std::string& path, const OwnFile& file);

}  // namespace ravo
