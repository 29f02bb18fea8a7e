// Replacing the store file's content so that it always holds either the old or the new text: a
// temporary file beside it, synced and renamed over it, or, where no new file may be made, a
// rewrite in place (rewrite_in_place.hpp).
#pragma once

#include "report/fatal.hpp"
#include "store/ravo_store.hpp"
#include "store/store_lock.hpp"
#include "store/store_path.hpp"

#include <expected>

namespace ravo {

/// Makes the compact text of `store` the content of the file `resolved` names (no link is
/// followed), which keeps its mode and, where allowed, its owner, and syncs its directory. A file
/// that already holds exactly that text is left as it is, once it is known that the user may
/// write it. A directory there fails with EISDIR, a pipe or a socket with ESPIPE; a device is
/// written to as it is. A save that changes the file first removes the temporary files that
/// saves cut short left in that directory, and holds TERM, HUP and INT back until it is done.
/// Where the directory allows no new file, rewrites the file in place, keeping a copy of the new
/// text in the file of `lock`. On failure the old content stays.
std::expected<void, Fatal> write_store_atomically(const StorePath& resolved, const RavoStore& store,
                                                  const StoreLock& lock);

}  // namespace ravo
