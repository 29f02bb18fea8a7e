#include "store/temp_file.hpp"

#include "util/os.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo {
namespace {

// Tries for a free temporary name before giving up; a clash is all but impossible.
constexpr int k_temp_name_attempts = 16;

// Temporary file names: the prefix, 16 hexadecimal digits, the suffix.
constexpr std::string_view k_temp_prefix = ".ravo.json.";
constexpr std::string_view k_temp_suffix = ".tmp";
constexpr std::size_t k_temp_digits = 16;

// Whether `path` still names the open file `fd`.
bool names_open_file(const std::string& path, int fd) {
  struct stat opened {};
  struct stat named {};
  return retry_interrupted([&] { return ::fstat(fd, &opened); }) == 0 &&
         retry_interrupted([&] { return ::lstat(path.c_str(), &named); }) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// True when `name` has the form of create_temp_file's names.
bool is_temp_name(std::string_view name) {
  if (name.size() != k_temp_prefix.size() + k_temp_digits + k_temp_suffix.size() ||
      !name.starts_with(k_temp_prefix) || !name.ends_with(k_temp_suffix)) {
    return false;
  }
  const std::string_view digits = name.substr(k_temp_prefix.size(), k_temp_digits);
  return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Removes the file `name` in `dir_fd` when no living run holds it: when it is a regular file that
// can be locked and the name still leads to it.
void remove_if_abandoned(int dir_fd, const char* name) {
  // Non-blocking, so that a pipe planted under such a name cannot stall the run.
  const Fd fd(retry_interrupted(
      [&] { return ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
  if (!fd.is_open()) {
    return;
  }
  struct stat info {};
  struct stat named {};
  if (lock_file(fd.get(), LockWait::no_wait) &&
      retry_interrupted([&] { return ::fstat(fd.get(), &info); }) == 0 && S_ISREG(info.st_mode) &&
      retry_interrupted([&] { return ::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW); }) ==
          0 &&
      named.st_dev == info.st_dev && named.st_ino == info.st_ino) {
    retry_interrupted([&] { return ::unlinkat(dir_fd, name, 0); });
  }
}

}  // namespace

std::expected<TempFile, IoError> create_temp_file(std::string_view directory, mode_t mode) {
  static constexpr std::array<char, 16> k_hex{'0', '1', '2', '3', '4', '5', '6', '7',
                                              '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  int last_error = EEXIST;
  for (int attempt = 0; attempt < k_temp_name_attempts; ++attempt) {
    std::string path(directory);
    path += k_temp_prefix;
    std::uint64_t bits = 0;
    fill_random(&bits, sizeof bits);
    for (std::size_t digit = 0; digit < k_temp_digits; ++digit) {
      path.push_back(k_hex[bits & 0xF]);
      bits >>= 4;
    }
    path += k_temp_suffix;
    std::expected<Fd, IoError> fd =
        open_file(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd) {
      // The lock marks the file as in use until the rename; remove_abandoned_temp_files removes
      // only files it can lock. Another run's tidying may have locked and removed it before
      // this lock was taken: then the name leads elsewhere, and another name is tried. Where
      // locks are not supported, nothing is ever removed.
      if (!lock_file(fd->get(), LockWait::wait) || names_open_file(path, fd->get())) {
        return TempFile{std::move(*fd), std::move(path)};
      }
      continue;
    }
    last_error = fd.error().code;
    if (last_error != EEXIST) {
      break;
    }
  }
  return os_error(last_error);
}

void remove_abandoned_temp_files(int dir_fd) {
  if (dir_fd < 0) {
    return;
  }
  alignas(dirent64) char buffer[8192];
  for (;;) {
    const ssize_t size =
        retry_interrupted([&] { return ::getdents64(dir_fd, buffer, sizeof buffer); });
    if (size <= 0) {
      break;
    }
    for (ssize_t at = 0; at < size;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      if (is_temp_name(entry->d_name)) {
        remove_if_abandoned(dir_fd, entry->d_name);
      }
    }
  }
}

}  // namespace ravo
