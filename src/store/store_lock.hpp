// The store lock: runs that use the store take turns, from before the load to the end of the
// save. The lock file also keeps the copy of an in-place rewrite (rewrite_copy.hpp).
#pragma once

#include <string>

namespace ravo {

/// Takes the store lock (blocking until other runs let go), until unlock_store or the end of the
/// process. Prints nothing; when the lock file cannot be opened, or its name holds a link or a
/// file that is not the user's own, the run goes on without it.
void lock_store(const std::string& store_path);

/// Lets go of the store lock, so that other runs go on while this one finishes (writing its
/// output, say). Safe in a signal handler.
void unlock_store();

/// The open lock file while the lock is held, or -1.
int store_lock_fd();

}  // namespace ravo
