// Rewriting the store file in place, where no new file may be made beside it: the new text is
// first kept in the lock file, and the old text is put back on failure.
#pragma once

#include "report/fatal.hpp"
#include "store/ravo_store.hpp"
#include "store/store_lock.hpp"
#include "store/store_path.hpp"
#include "util/fd.hpp"

#include <expected>

namespace ravo {

/// Makes the compact text of `store` the whole content of the open regular file `file` (open
/// for reading and writing) by writing over it, and closes it. The new text is made whole and
/// kept in the lock file (keep_rewrite_copy) before the file is touched: a run killed in the
/// middle, or a power loss, leaves it for the next run to finish. The old text is read into
/// memory beforehand (a mapping of the file would change with it) and put back after any
/// failure, so that a failed save leaves the old store; should even that fail, the copy stays
/// for the next run. Without a lock file there is nowhere to keep a copy, and a kill or a power
/// loss during the rewrite itself can leave the file torn.
std::expected<void, Fatal> rewrite_in_place(Fd file, const RavoStore& store, const StoreLock& lock);

/// Finishes the in-place rewrite that a run cut short left a copy of (rewrite_copy.hpp), when
/// `resolved` is still the file it was made for; drops a copy made for another file. Failures
/// leave the copy for a later run: the load then reads the file as it is.
void finish_interrupted_rewrite(const StorePath& resolved, const StoreLock& lock);

}  // namespace ravo
