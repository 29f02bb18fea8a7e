// The store lock and the lock file's record of a save in progress.
#include "store/store_lock.hpp"

#include "util/io_error.hpp"
#include "util/own_file.hpp"

#include <cerrno>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo {
namespace {

// The descriptor of the store lock that lock_store took, or -1. While a save of this process has
// a temporary file, the lock file holds a record of it (it is not empty); one left by a run that
// was killed in the middle of a save tells the next save that a temporary file may be left over.
int store_lock_fd = -1;

}  // namespace

bool leftovers_possible() {
  struct stat info {};
  return store_lock_fd < 0 || ::fstat(store_lock_fd, &info) != 0 || info.st_size > 0;
}

bool save_was_cut_short() {
  struct stat info {};
  return store_lock_fd >= 0 && ::fstat(store_lock_fd, &info) == 0 && info.st_size > 0;
}

void clear_save_record() {
  if (store_lock_fd >= 0) {
    // A record that stays only makes a later save look for leftovers once more.
    std::ignore = ::ftruncate(store_lock_fd, 0);
  }
}

SaveInProgress::SaveInProgress(bool leave_set) : m_leave_set(leave_set) {
  constexpr std::string_view k_record = "saving\n";
  m_recorded = store_lock_fd >= 0 && ::pwrite(store_lock_fd, k_record.data(), k_record.size(), 0) ==
                                         static_cast<ssize_t>(k_record.size());
}

SaveInProgress::~SaveInProgress() {
  if (m_recorded && !m_leave_set) {
    // As in clear_save_record: a record that stays costs a later save a look for leftovers.
    std::ignore = ::ftruncate(store_lock_fd, 0);
  }
}

void lock_store(const std::string& store_path) {
  const std::string lock_path = store_path + ".lock";
  const std::expected<OwnFile, IoError> lock = open_own_file(lock_path, O_RDWR, 0666);
  if (!lock) {
    // Without a writable home the save reports its own error, and a link or someone else's file
    // at the lock's name is left alone: the run is not stopped here.
    return;
  }
  int locked = -1;
  do {
    locked = ::flock(lock->fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  // The descriptor is never closed: the kernel drops the lock when the process ends, however
  // it ends, so a crashed run cannot block the next one.
  if (locked == 0) {
    store_lock_fd = lock->fd;
  }
}

}  // namespace ravo
