// Files that ravo makes for itself, opened without writing through anything planted there.
#include "util/own_file.hpp"

#include "util/os.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo {

std::expected<OwnFile, IoError> open_own_file(const std::string& path, int access, mode_t mode) {
  // O_NONBLOCK makes a pipe without a reader fail at once instead of hanging the run; it changes
  // nothing for a regular file. O_NOCTTY keeps a terminal device planted there from becoming the
  // process's controlling terminal.
  const int flags = access | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  std::expected<Fd, IoError> fd = open_file(path.c_str(), flags, mode);
  if (!fd) {
    return std::unexpected(fd.error());
  }
  struct stat info {};
  if (retry_interrupted([&] { return ::fstat(fd->get(), &info); }) != 0) {
    return os_error(errno);
  }
  // A file that another user owns may be read by that user afterwards; a device or pipe is no
  // file of ours at all.
  if (!S_ISREG(info.st_mode) || info.st_uid != effective_uid()) {
    return os_error(EPERM);
  }
  // A second name for the file may be a hard link that someone planted here to one of the user's
  // own files elsewhere, which writing would then overwrite.
  if (info.st_nlink > 1) {
    return os_error(EMLINK);
  }
  return OwnFile{
      .fd = std::move(*fd), .device = info.st_dev, .inode = info.st_ino, .size = info.st_size};
}

std::expected<void, IoError> replace_content(OwnFile& file, std::string_view text) {
  const int fd = file.fd.get();
  if (std::expected<void, IoError> written = write_fully(fd, text); !written) {
    return written;
  }
  const auto end = static_cast<off_t>(text.size());
  if (file.size > end) {
    static constexpr std::array<char, 512> k_spaces = [] {
      std::array<char, 512> spaces{};
      spaces.fill(' ');
      return spaces;
    }();
    for (off_t at = end; at < file.size;) {
      const auto piece = static_cast<std::size_t>(
          std::min<off_t>(file.size - at, static_cast<off_t>(k_spaces.size())));
      if (std::expected<void, IoError> blanked =
              write_fully_at(fd, std::string_view(k_spaces.data(), piece), at);
          !blanked) {
        return blanked;
      }
      at += static_cast<off_t>(piece);
    }
    if (retry_interrupted([&] { return ::ftruncate(fd, end); }) != 0) {
      return os_error(errno);
    }
  }
  return file.fd.close();
}

bool names_other_file(const std::string& path, const OwnFile& file) {
  struct stat info {};
  return retry_interrupted([&] { return ::lstat(path.c_str(), &info); }) == 0 &&
         (info.st_dev != file.device || info.st_ino != file.inode);
}

}  // namespace ravo
