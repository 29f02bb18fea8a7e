#include "store/store_lock.hpp"

#include "util/io_error.hpp"
#include "util/os.hpp"
#include "util/own_file.hpp"

#include <expected>
#include <utility>

#include <fcntl.h>

namespace ravo {

StoreLock lock_store(const std::string& store_path) {
  std::expected<OwnFile, IoError> lock = open_own_file(store_path + ".lock", O_RDWR, 0666);
  // Without a writable home the save reports its own error, and a link or someone else's file at
  // the lock's name is left alone: the run is not stopped here. The kernel drops the lock when
  // the process ends, so a crashed run cannot block the next one.
  if (!lock || !lock_file(lock->fd.get(), LockWait::wait)) {
    return {};
  }
  return StoreLock{std::move(lock->fd)};
}

}  // namespace ravo
