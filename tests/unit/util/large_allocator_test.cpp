// Tests of the allocator that puts large arrays in huge pages of their own.
#include "util/large_allocator.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace ravo {
namespace {

bool on_huge_page_boundary(const void* memory) {
  return reinterpret_cast<std::uintptr_t>(memory) % k_huge_page == 0;
}

TEST(LargeAllocatorTest, LargeArraysGetAlignedMemoryOfTheirOwnAndSmallOnesTheHeap) {
  struct Case {
    std::size_t count;
    bool huge;
  };
  // In 8-byte elements: small, just under and at the megabyte, between huge pages, several.
  const std::vector<Case> cases = {
      {1, false}, {(1u << 17) - 1, false}, {1u << 17, true}, {300'000, true}, {1'000'000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    std::vector<std::uint64_t, LargeAllocator<std::uint64_t>> values(c.count);
    EXPECT_EQ(on_huge_page_boundary(values.data()), c.huge && k_large_arrays_mapped);
    // Every element can be written and read back.
    for (std::size_t i = 0; i < values.size(); ++i) {
      values[i] = i * 3;
    }
    std::uint64_t sum = 0;
    for (const std::uint64_t value : values) {
      sum += value;
    }
    EXPECT_EQ(sum, 3 * (c.count * (c.count - 1) / 2));
  }
}

TEST(LargeAllocatorTest, GrowingMovesElementsFromTheHeapToHugePagesAndBack) {
  std::vector<std::uint32_t, LargeAllocator<std::uint32_t>> values;
  for (std::uint32_t i = 0; i < 1'000'000; ++i) {
    values.push_back(i);
  }
  EXPECT_EQ(on_huge_page_boundary(values.data()), k_large_arrays_mapped);
  values.resize(10);
  values.shrink_to_fit();
  EXPECT_FALSE(on_huge_page_boundary(values.data()));
  for (std::uint32_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i], i);
  }
}

}  // namespace
}  // namespace ravo
