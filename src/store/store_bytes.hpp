// The bytes of the store file, mapped where they can be, and the guard of the mapping.
#pragma once

#include "store/ravo_store.hpp"
#include "util/file_bytes.hpp"
#include "util/io_error.hpp"

#include <expected>

#include <sys/stat.h>

namespace ravo {

/// Reads the open store file `fd`, whose status `info` the caller has just taken, to its end (not
/// closing it), as FileBytes::read does. Before the first mapping of the run, makes a SIGBUS end
/// the run as a store that cannot be read (EIO): the store is read through its mapping all
/// through the run (and copied by the save), and should another program cut the file short
/// meanwhile, that read raises SIGBUS.
std::expected<FileBytes, IoError> read_store_bytes(int fd, const struct stat& info,
                                                   FileBytes::Mapping mapping);

/// The origin of a store whose text `bytes` was read from a file of status `info`: known only
/// when `bytes` is a mapping, which keeps showing the file's content as it changes.
StoreOrigin origin_of(const struct stat& info, const FileBytes& bytes);

}  // namespace ravo
