// The copy of an in-place rewrite of the store, kept durably in the lock file from before the
// store is touched until it is whole again, so that the next run can finish a rewrite that a
// kill or a power loss cut short.
#pragma once

#include "store/store_lock.hpp"
#include "util/io_error.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ravo {

/// The file that an in-place rewrite changes, by device and inode, and its whole new text.
struct RewriteCopy {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string text;
};

/// Keeps a copy of `text`, the new text of the file `device` and `inode` name, in the file of
/// `lock` and syncs it to the disk. False when no store lock is held, so there is no lock file
/// to keep it in. On failure the lock file holds no whole copy.
std::expected<bool, IoError> keep_rewrite_copy(const StoreLock& lock, std::uint64_t device,
                                               std::uint64_t inode, std::string_view text);

/// Empties the file of `lock` and syncs it, once the rewrite is done or undone. Failures are
/// ignored: a copy that stays makes the next run write the same text again.
void drop_rewrite_copy(const StoreLock& lock);

/// The whole copy that a rewrite cut short left in the file of `lock`. Anything else found there
/// (part of a copy, or the mark of an older version) is cleared. Nothing when no lock is held.
std::optional<RewriteCopy> interrupted_rewrite(const StoreLock& lock);

}  // namespace ravo
