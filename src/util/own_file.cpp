// Files that ravo makes for itself, opened without writing through anything planted there.
#include "util/own_file.hpp"

#include "util/os.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo {

std::expected<OwnFile, IoError> open_own_file(const std::string& path, int access, mode_t mode) {
  // O_NONBLOCK makes a pipe without a reader fail at once instead of hanging the run; it changes
  // nothing for a regular file. O_NOCTTY keeps a terminal device planted there from becoming the
  // process's controlling terminal.
  const int flags = access | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const std::expected<int, IoError> opened = open_file(path.c_str(), flags, mode);
  if (!opened) {
    return std::unexpected(opened.error());
  }
  const int fd = *opened;
  struct stat info {};
  if (retry_interrupted([&] { return ::fstat(fd, &info); }) != 0) {
    const int code = errno;
    ::close(fd);
    return os_error(code);
  }
  // A file that another user owns may be read by that user afterwards; a device or pipe is no
  // file of ours at all.
  if (!S_ISREG(info.st_mode) || info.st_uid != effective_uid()) {
    ::close(fd);
    return os_error(EPERM);
  }
  // A second name for the file may be a hard link that someone planted here to one of the user's
  // own files elsewhere, which writing would then overwrite.
  if (info.st_nlink > 1) {
    ::close(fd);
    return os_error(EMLINK);
  }
  return OwnFile{.fd = fd, .device = info.st_dev, .inode = info.st_ino, .size = info.st_size};
}

bool names_other_file(const std::string& path, const OwnFile& file) {
  struct stat info {};
  return retry_interrupted([&] { return ::lstat(path.c_str(), &info); }) == 0 &&
         (info.st_dev != file.device || info.st_ino != file.inode);
}

}  // namespace ravo
