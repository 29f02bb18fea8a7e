// Location names for the hash benchmarks: names crafted against the unkeyed hash, as anyone could
// make them in advance, so that a table of them without a key keeps all its entries in one run
// of slots.
#pragma once

#include "store/location_table.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ravo::bench {

/// `count` names shaped like "loc-0012345" whose unkeyed hashes all pick a slot in the first
/// sixty-fourth of the slots that a table of `count` entries has.
inline std::vector<std::string> crafted_names(std::size_t count) {
  // The table's own sizing: a power of two, at most three quarters full.
  const std::size_t slots = std::bit_ceil(count + count / 3 + 1);
  const std::size_t mask = slots - 1;
  const std::size_t limit = slots / 64;
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 0; names.size() < count; ++i) {
    std::string digits = std::to_string(i);
    std::string name =
        "loc-" + std::string(digits.size() < 7 ? 7 - digits.size() : 0, '0') + digits;
    if ((hash_name(name, HashSeed{}) & mask) < limit) {
      names.push_back(std::move(name));
    }
  }
  return names;
}

/// `count` ordinary names: "loc-0000000", "loc-0000001" and so on.
inline std::vector<std::string> ordinary_names(std::size_t count) {
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string digits = std::to_string(i);
    names.push_back("loc-" + std::string(digits.size() < 7 ? 7 - digits.size() : 0, '0') + digits);
  }
  return names;
}

}  // namespace ravo::bench
