// RavoStore: the whole persistent state of ravo.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ravo {

/// Location name (UTF-8 text) to directory path (bytes). No order is kept.
using LocationTable = std::unordered_map<std::string, std::string>;

/// Named locations, the mark and the directory stack. An absent mark and an empty mark are
/// different states: only an absent one means nothing is marked.
struct RavoStore {
  LocationTable locations;
  std::optional<std::string> mark;
  std::vector<std::string> stack;  // bottom first: element 0 is the oldest push
};

}  // namespace ravo
