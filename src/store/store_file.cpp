// The store file (.ravo.json): following its links, loading it and saving it.
#include "store/store_file.hpp"

#include "store/atomic_write.hpp"
#include "store/store_json.hpp"
#include "store/unchanged_store.hpp"
#include "util/os.hpp"
#include "util/output.hpp"
#include "util/text.hpp"

#include <cerrno>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo {
namespace {

// The kernel gives up after 40 links in one lookup; a longer chain fails the same way here.
constexpr int k_max_link_hops = 40;

// The text of the symbolic link at `path`.
std::expected<std::string, IoError> read_link(const std::string& path) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n =
        retry_interrupted([&] { return ::readlink(path.c_str(), buffer.data(), buffer.size()); });
    if (n < 0) {
      return os_error(errno);
    }
    // A full buffer may mean the text was cut off, so read again with more room.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Whether a symbolic link or store file with status `info` may be followed or read: the user's
// own and root's are, while one that someone else planted in a home they can write to is not.
bool is_trusted(const struct stat& info) {
  return info.st_uid == effective_uid() || info.st_uid == 0;
}

// The file that `path` finally names after following symbolic links one by one. Unlike
// realpath this also works for a dangling link, whose target the save then creates, and it
// leaves the directories on the way alone, since a rename only needs the last component. Only
// "does not exist" means that nothing is there; any other failure to examine a name, and a link
// that is not trusted, is an error (ELOOP for the link, as for one that cannot be followed), and
// so is a file there that is not trusted (EPERM). A directory is never read or written.
std::expected<StorePath, IoError> resolve_store_path(const std::string& path) {
  std::string current = path;
  for (int hops = 0;; ++hops) {
    struct stat info {};
    if (retry_interrupted([&] { return ::lstat(current.c_str(), &info); }) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) {
        return StorePath{.path = std::move(current)};
      }
      return os_error(errno);
    }
    if (!S_ISLNK(info.st_mode)) {
      if (!S_ISDIR(info.st_mode) && !is_trusted(info)) {
        return os_error(EPERM);
      }
      return StorePath{.path = std::move(current), .info = info};
    }
    if (hops == k_max_link_hops || !is_trusted(info)) {
      return os_error(ELOOP);
    }
    std::expected<std::string, IoError> target = read_link(current);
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

// write_store_text for either kind of content.
std::expected<void, WriteError> write_store_content(const std::string& store_path,
                                                    const StoreContent& content) {
  std::expected<StorePath, IoError> resolved = resolve_store_path(store_path);
  if (!resolved) {
    return std::unexpected(resolved.error());
  }
  return write_content_atomically(*resolved, content);
}

// Whether the UTF-8 of a store's text is checked as the file is read, or left to the reader.
enum class CheckUtf8 { now, later };

// Reads the open store file `fd`, of status `info`, to its end and closes it. With CheckUtf8::now
// the text must be UTF-8 (IoError::invalid_utf8 otherwise); the origin is given to `origin`.
std::expected<FileBytes, IoError> read_open_store(int fd, const struct stat& info,
                                                  FileBytes::Mapping mapping, CheckUtf8 check,
                                                  StoreOrigin* origin = nullptr) {
  std::expected<FileBytes, IoError> bytes = FileBytes::read(fd, info, mapping);
  if (bytes && origin != nullptr) {
    *origin = origin_of(info, *bytes);
  }
  ::close(fd);
  if (!bytes) {
    return std::unexpected(bytes.error());
  }
  if (check == CheckUtf8::now && !is_utf8(bytes->view())) {
    return std::unexpected(IoError{.invalid_utf8 = true});
  }
  return std::move(*bytes);
}

// Opens `store`, a resolved path that named a regular file, for reading, with its status; links
// are not followed now, so nothing planted there since is read instead.
std::expected<std::pair<int, struct stat>, IoError> open_resolved_store(const StorePath& store) {
  const std::expected<int, IoError> fd =
      open_file(store.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (!fd) {
    return std::unexpected(fd.error());
  }
  struct stat info {};
  if (retry_interrupted([&] { return ::fstat(*fd, &info); }) != 0) {
    // Read without knowing the size, as a file whose status is unknown is.
    info = {};
  }
  return std::pair{*fd, info};
}

}  // namespace

std::expected<FileBytes, IoError> read_store_text(const std::string& store_path,
                                                  FileBytes::Mapping mapping) {
  std::expected<StorePath, IoError> resolved = resolve_store_path(store_path);
  if (!resolved) {
    return std::unexpected(resolved.error());
  }
  if (!resolved->info) {
    return os_error(ENOENT);
  }
  const auto opened = open_resolved_store(*resolved);
  if (!opened) {
    return std::unexpected(opened.error());
  }
  return read_open_store(opened->first, opened->second, mapping, CheckUtf8::now);
}

std::string describe(const StoreError& error) {
  return std::visit([](const auto& cause) { return describe(cause); }, error.cause);
}

std::expected<RavoStore, StoreError> load_store(const std::string& store_path, std::uint8_t debug,
                                                LocationUse use) {
  // Only a missing file means that there is no store yet. A store that cannot be examined (a
  // failing disk, a directory that may not be searched, a link planted by someone else) is not
  // taken for a missing one, whose new store the save would then write over it.
  const std::expected<StorePath, IoError> resolved = resolve_store_path(store_path);
  if (!resolved) {
    return std::unexpected(StoreError{k_cannot_read_store, resolved.error()});
  }
  // An in-place rewrite that a run was killed in the middle of is finished first, from the copy
  // that it kept of the new text.
  finish_interrupted_rewrite(*resolved);
  // A directory or another kind of file counts as no store; the save then reports it.
  if (!resolved->info || !S_ISREG(resolved->info->st_mode)) {
    if (debug >= 1) {
      out(fill("Ravo data not found at '{}'. Creating new, empty, data store.\n",
               {plain_out(store_path)}));
    }
    return RavoStore{};
  }
  const auto opened = open_resolved_store(*resolved);
  if (!opened) {
    return std::unexpected(StoreError{k_cannot_read_store, opened.error()});
  }
  StoreOrigin origin;
  std::expected<FileBytes, IoError> text = read_open_store(
      opened->first, opened->second, FileBytes::Mapping::allowed, CheckUtf8::later, &origin);
  if (!text) {
    return std::unexpected(StoreError{k_cannot_read_store, text.error()});
  }
  // The record keeps the text and views its names and paths there, instead of copying them.
  std::expected<RavoStore, std::variant<IoError, JsonError>> store =
      parse_store_file(std::move(*text), use);
  if (!store) {
    if (const IoError* invalid = std::get_if<IoError>(&store.error())) {
      return std::unexpected(StoreError{k_cannot_read_store, *invalid});
    }
    return std::unexpected(StoreError{"ERROR: Could not load store or create a new one!",
                                      std::move(std::get<JsonError>(store.error()))});
  }
  store->origin = origin;
  if (debug >= 1) {
    out(fill("Loaded data from '{}'\n", {plain_out(store_path)}));
  }
  return std::move(*store);
}

std::expected<void, IoError> write_store_text(const std::string& store_path,
                                              std::string_view text) {
  std::expected<void, WriteError> written =
      write_store_content(store_path, StoreContent{.text = text});
  if (!written) {
    // Only a store's text can fail to be made; a text is written as it is.
    return std::unexpected(std::get<IoError>(written.error()));
  }
  return {};
}

std::expected<void, StoreError> save_store(const std::string& store_path, const RavoStore& store,
                                           std::uint8_t debug) {
  // The text is made as it is written, so it is never in memory whole. A store that cannot be
  // written as JSON fails the save like any write error, leaving the old content in place.
  std::expected<void, WriteError> written =
      write_store_content(store_path, StoreContent{.store = &store});
  if (!written) {
    if (JsonError* json = std::get_if<JsonError>(&written.error())) {
      return std::unexpected(StoreError{"Cannot convert Ravo store to JSON!", std::move(*json)});
    }
    return std::unexpected(
        StoreError{"Could not write to Ravo store!", std::get<IoError>(written.error())});
  }
  if (debug >= 2) {
    out(fill("Wrote Ravo store to {}.\n", {plain_out(store_path)}));
  }
  return {};
}

}  // namespace ravo
