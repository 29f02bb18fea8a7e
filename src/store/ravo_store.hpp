// RavoStore: the whole persistent state of ravo.
#pragma once

#include "store/location_table.hpp"

#include <optional>
#include <string>
#include <vector>

namespace ravo {

/// Named locations, the mark and the directory stack. An absent mark and an empty mark are
/// different states: only an absent one means nothing is marked.
struct RavoStore {
  LocationTable locations;
  std::optional<std::string> mark;
  std::vector<std::string> stack;  // bottom first: element 0 is the oldest push
};

}  // namespace ravo
