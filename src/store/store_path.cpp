#include "store/store_path.hpp"

#include "util/os.hpp"

#include <cerrno>
#include <utility>

namespace ravo {
namespace {

// The kernel gives up after 40 links in one lookup; a longer chain fails the same way here.
constexpr int k_max_link_hops = 40;

// Whether a symbolic link or store file with status `info` may be followed or read: the user's
// own and root's are, while one that someone else planted in a home they can write to is not.
bool is_trusted(const struct stat& info) {
  return info.st_uid == effective_uid() || info.st_uid == 0;
}

// What stands at `path`, which is not to be followed: nothing (ENOENT, ENOTDIR), a file or
// directory, or a link (the link's own status).
std::expected<std::optional<struct stat>, IoError> examine(const std::string& path) {
  struct stat info {};
  if (retry_interrupted([&] { return ::lstat(path.c_str(), &info); }) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      return std::nullopt;
    }
    return os_error(errno);
  }
  return info;
}

// The StorePath of `path` with status `info`, which is no link: only a trusted file or a
// directory may be there.
std::expected<StorePath, IoError> final_path(std::string path, const struct stat& info) {
  if (!S_ISDIR(info.st_mode) && !is_trusted(info)) {
    return os_error(EPERM);
  }
  return StorePath{.path = std::move(path), .info = info};
}

}  // namespace

std::expected<StorePath, IoError> resolve_store_path(const std::string& path) {
  std::string current = path;
  for (int hops = 0;; ++hops) {
    const std::expected<std::optional<struct stat>, IoError> info = examine(current);
    if (!info) {
      return std::unexpected(info.error());
    }
    if (!*info) {
      return StorePath{.path = std::move(current)};
    }
    if (!S_ISLNK((*info)->st_mode)) {
      return final_path(std::move(current), **info);
    }
    if (hops == k_max_link_hops || !is_trusted(**info)) {
      return os_error(ELOOP);
    }
    std::expected<std::string, IoError> target = read_link(current.c_str());
    if (!target) {
      return std::unexpected(target.error());
    }
    if (!target->empty() && target->front() == '/') {
      current = std::move(*target);
    } else {
      // A relative link is read from the directory that holds the link.
      current = std::string(directory_prefix(current)) + *target;
    }
  }
}

std::expected<StorePath, IoError> refresh_store_path(const std::string& path,
                                                     const StorePath& resolved) {
  const std::expected<std::optional<struct stat>, IoError> info = examine(resolved.path);
  if (!info) {
    return std::unexpected(info.error());
  }
  if (!*info) {
    return StorePath{.path = resolved.path};
  }
  if (S_ISLNK((*info)->st_mode)) {
    return resolve_store_path(path);
  }
  return final_path(resolved.path, **info);
}

std::string_view directory_prefix(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

}  // namespace ravo
