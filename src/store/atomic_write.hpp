// Replacing the store file's content so that it always holds either the old or the new text: a
// temporary file beside it, renamed over it (the temporary-file protocol, including the removal
// of files that saves cut short left), or, where no new file may be made, a rewrite in place
// whose new text is first kept in the lock file, and which puts the old text back on failure.
#pragma once

#include "store/json_error.hpp"
#include "store/ravo_store.hpp"
#include "util/io_error.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <sys/stat.h>

namespace ravo {

/// The directory part of `path` with its final '/', or "" when `path` has no '/'.
std::string_view directory_prefix(std::string_view path);

/// The file that a store path finally names, and its status when something is there.
struct StorePath {
  std::string path;
  std::optional<struct stat> info;
};

/// The new content of the store file: a whole text, or a store whose compact text is made piece
/// by piece as it is written, so that the text is never in memory whole beside the store.
struct StoreContent {
  std::string_view text;
  const RavoStore* store = nullptr;
};

/// Why new content was not written: the system's error, or why the store's text could not be
/// made (a path that is not valid UTF-8).
using WriteError = std::variant<IoError, JsonError>;

/// Makes `content` the content of the file `resolved` names (no link is followed), which keeps
/// its mode and, where allowed, its owner. A directory there fails with EISDIR, a pipe or a
/// socket with ESPIPE; a device is written to as it is. A save that changes the file first
/// removes the temporary files that saves cut short left in that directory, and holds TERM, HUP
/// and INT back until it is done. On failure the old content stays.
std::expected<void, WriteError> write_content_atomically(const StorePath& resolved,
                                                         const StoreContent& content);

/// Finishes the in-place rewrite that a run cut short left a copy of (rewrite_copy.hpp), when
/// `resolved` is still the file it was made for; drops a copy made for another file. Failures
/// leave the copy for a later run: the load then reads the file as it is.
void finish_interrupted_rewrite(const StorePath& resolved);

}  // namespace ravo
