// RavoStore: the whole persistent state of ravo.
#pragma once

#include "store/location_table.hpp"
#include "store/location_use.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ravo {

/// The file that a store was mapped from when it was loaded: which file it was and where the
/// mapping lies, so that a save can tell whether the file still holds the bytes it loaded.
struct StoreOrigin {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::size_t size = 0;
  const char* start = nullptr;  // null when the store was not mapped from a file
};

/// Named locations, the mark and the directory stack, and where they were loaded from. An absent
/// mark and an empty mark are different states: only an absent one means nothing is marked.
struct RavoStore {
  LocationTable locations;
  std::optional<std::string> mark;
  std::vector<std::string> stack;  // bottom first: element 0 is the oldest push
  StoreOrigin origin;              // where the locations' text was mapped from, if anywhere
};

}  // namespace ravo
