// Files that ravo makes for itself beside the store and elsewhere: opened so that nothing planted
// at their path (a symbolic link, a hard link, a pipe, another user's file) is ever written
// through.
#pragma once

#include "util/io_error.hpp"

#include <expected>
#include <string>

#include <sys/types.h>

namespace ravo {

/// An open file of ravo's own, and the identity and size it had when it was opened.
struct OwnFile {
  int fd = -1;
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

/// Whether `path` is known to name something other than `file` now (a link to it counts as
/// other); false also when `path` cannot be examined.
bool names_other_file(const std::string& path, const OwnFile& file);

}  // namespace ravo
