// The store lock, taken on the lock file beside the store.
#include "store/store_lock.hpp"

#include "util/io_error.hpp"
#include "util/os.hpp"
#include "util/own_file.hpp"

#include <expected>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ravo {
namespace {

// The descriptor of the store lock that lock_store took, or -1 when none is held.
int g_lock_fd = -1;

}  // namespace

void lock_store(const std::string& store_path) {
  const std::string lock_path = store_path + ".lock";
  const std::expected<OwnFile, IoError> lock = open_own_file(lock_path, O_RDWR, 0666);
  if (!lock) {
    // Without a writable home the save reports its own error, and a link or someone else's file
    // at the lock's name is left alone: the run is not stopped here.
    return;
  }
  // The kernel drops the lock when the process ends, however it ends, so a crashed run cannot
  // block the next one.
  if (retry_interrupted([&] { return ::flock(lock->fd, LOCK_EX); }) == 0) {
    g_lock_fd = lock->fd;
  } else {
    ::close(lock->fd);
  }
}

void unlock_store() {
  if (g_lock_fd >= 0) {
    // Closing the only descriptor of the lock file lets go of the lock.
    ::close(g_lock_fd);
    g_lock_fd = -1;
  }
}

int store_lock_fd() {
  return g_lock_fd;
}

}  // namespace ravo
