// What the store reader and writer tests share: stores built from text or from fields.
#pragma once

#include "store/store_json.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace ravo {

// The store parsed from `text`; fails the test when it does not read.
inline RavoStore parsed(std::string_view text) {
  auto result = parse_store(text);
  EXPECT_TRUE(result.has_value()) << describe(result.error());
  return result ? *result : RavoStore{};
}

// A store with the given fields.
inline RavoStore store_of(LocationTable locations, std::optional<std::string> mark = std::nullopt,
                          std::vector<std::string> stack = {}) {
  RavoStore store;
  store.locations = std::move(locations);
  store.mark = std::move(mark);
  store.stack = std::move(stack);
  return store;
}

inline bool same_store(const RavoStore& a, const RavoStore& b) {
  return a.locations == b.locations && a.mark == b.mark && a.stack == b.stack;
}

// A store of `count` locations with long paths, a mark and a stack: large enough for the table to
// grow many times and for the streaming writer to give several pieces.
inline RavoStore large_store(std::size_t count) {
  RavoStore store;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string number = std::to_string(i);
    store.locations.insert_or_assign("loc-" + number, "/home/user/src/group/project-" + number);
  }
  store.mark = "/home/user/marked";
  store.stack = {"/home/user/a", "/home/user/b"};
  return store;
}

}  // namespace ravo
