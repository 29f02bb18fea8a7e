// The move as a symbolic link in a directory that only the user can change.
#include "travel/move_link.hpp"

#include "util/fd.hpp"
#include "util/os.hpp"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo {
namespace {

// Whether the directory open at `fd` is one that no other user can change: owned by root or by
// the effective user, and writable by nobody else unless it is sticky (as /tmp is), where others
// cannot rename or remove what is not theirs. `own` asks for the user's own directory that
// nobody else may write to at all.
std::expected<void, IoError> check_directory(int fd, bool own) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    return os_error(errno);
  }
  const uid_t user = effective_uid();
  const bool others_write = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (own) {
    if (info.st_uid != user || others_write) {
      return os_error(EPERM);
    }
  } else if ((info.st_uid != 0 && info.st_uid != user) ||
             (others_write && (info.st_mode & S_ISVTX) == 0)) {
    return os_error(EPERM);
  }
  return {};
}

// The directory `name` within the directory open at `parent`, not followed when it is a link;
// made with mode 0700 when it is missing and `create` allows it.
std::expected<Fd, IoError> open_directory_at(int parent, const std::string& name, bool create) {
  constexpr int k_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = retry_interrupted([&] { return ::openat(parent, name.c_str(), k_flags); });
  if (fd < 0 && errno == ENOENT && create) {
    if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
      return os_error(errno);
    }
    fd = retry_interrupted([&] { return ::openat(parent, name.c_str(), k_flags); });
  }
  if (fd < 0) {
    return os_error(errno);
  }
  return Fd(fd);
}

// The components of the absolute path `path`; nothing for a ".." (which would leave a checked
// directory) or a path that is not absolute.
std::optional<std::vector<std::string>> components(std::string_view path) {
  if (path.empty() || path.front() != '/') {
    return std::nullopt;
  }
  std::vector<std::string> parts;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      return std::nullopt;
    }
    if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::optional<std::string> move_link_path() {
  if (const char* path = std::getenv("RAVO_MOVE_LINK"); path != nullptr && path[0] != '\0') {
    return std::string(path);
  }
  return std::nullopt;
}

std::expected<void, IoError> make_move_link(const std::string& link_path, std::string_view target) {
  std::optional<std::vector<std::string>> parts = components(link_path);
  // The link needs a name, and a directory of its own below the root.
  if (!parts || parts->size() < 2 || link_path.back() == '/') {
    return os_error(EINVAL);
  }
  const std::string name = parts->back();
  parts->pop_back();

  std::expected<Fd, IoError> dir = open_file("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!dir) {
    return std::unexpected(dir.error());
  }
  if (std::expected<void, IoError> checked = check_directory(dir->get(), false); !checked) {
    return checked;
  }
  for (std::size_t i = 0; i < parts->size(); ++i) {
    const bool last = i + 1 == parts->size();
    std::expected<Fd, IoError> next = open_directory_at(dir->get(), (*parts)[i], last);
    if (!next) {
      return std::unexpected(next.error());
    }
    if (std::expected<void, IoError> checked = check_directory(next->get(), last); !checked) {
      return checked;
    }
    dir = std::move(next);
  }

  struct stat info {};
  if (::fstatat(dir->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISLNK(info.st_mode)) {
      return os_error(EEXIST);
    }
    if (::unlinkat(dir->get(), name.c_str(), 0) != 0 && errno != ENOENT) {
      return os_error(errno);
    }
  }
  std::string absolute(target);
  if (absolute.empty() || absolute.front() != '/') {
    std::expected<std::string, IoError> cwd = current_dir();
    if (!cwd) {
      return std::unexpected(cwd.error());
    }
    absolute = join_path(*cwd, target);
  }
  if (::symlinkat(absolute.c_str(), dir->get(), name.c_str()) != 0) {
    return os_error(errno);
  }
  return {};
}

}  // namespace ravo
