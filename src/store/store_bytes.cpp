/*
 * Reads the store's bytes, setting the SIGBUS guard just before a read that may map the file, and
 * notes which file and address a mapping shows.
 */
#include "store/store_bytes.hpp"

#include "report/fatal.hpp"
#include "store/store_failure.hpp"

#include <cerrno>
#include <cstdint>
#include <string_view>

namespace ravo {
namespace {

// Makes a SIGBUS end the run as a failed read of the store, once per process.
void guard_mapping() {
  // The initializer of a local static runs once, even when threads race here, so later calls skip
  // it.
  static const bool guarded = [] {
    die_on_bus_error(read_failure(IoError{.code = EIO}).error());
    return true;
  }();
  static_cast<void>(guarded);
}

}  // namespace

std::expected<FileBytes, IoError> read_store_bytes(int fd, const struct stat& info,
                                                   FileBytes::Mapping mapping) {
  // A status zeroed after a failed fstat is no regular file, so it sets no guard.
  if (mapping == FileBytes::Mapping::allowed && S_ISREG(info.st_mode) && info.st_size > 0) {
    guard_mapping();
  }
  return FileBytes::read(fd, info, mapping);
}

StoreOrigin origin_of(const struct stat& info, const FileBytes& bytes) {
  if (!bytes.is_mapped()) {
    return {};
  }
  // The origin keeps a bare address into the mapping, good only while that mapping lives.
  const std::string_view text = bytes.view();
  return StoreOrigin{.device = static_cast<std::uint64_t>(info.st_dev),
                     .inode = static_cast<std::uint64_t>(info.st_ino),
                     .size = text.size(),
                     .start = text.data()};
}

}  // namespace ravo
