// The store lock: runs that use the store take turns, from before the load to the end of the
// save. The lock file also keeps the copy of an in-place rewrite (rewrite_copy.hpp).
#pragma once

#include "util/fd.hpp"

#include <string>

namespace ravo {

/// The store lock of a run: the open lock file, which holds the lock until the process lets go
/// of it (unlock_file) or ends, however it ends. Not open when the run goes on without the lock.
struct StoreLock {
  Fd file;
};

/// Takes the store lock of the store at `store_path` on the lock file beside it (STORE.lock),
/// made when it is missing, blocking until other runs let go. Prints nothing; when the lock file
/// cannot be opened, or its name holds a link or a file that is not the user's own, the run goes
/// on without it (a StoreLock that holds nothing).
StoreLock lock_store(const std::string& store_path);

}  // namespace ravo
