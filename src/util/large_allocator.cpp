#include "util/large_allocator.hpp"

#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace ravo {

void* map_huge(std::size_t bytes) {
  // Map one huge page more than asked, then cut the ends so that what is left starts on a huge
  // page boundary.
  const std::size_t mapped = bytes + k_huge_page;
  void* memory = MAP_FAILED;
  for (;;) {
    memory = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED) {
      break;
    }
    // As operator new does: the new-handler may free memory, or end the process.
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      std::abort();
    }
    handler();
  }
  const auto start = reinterpret_cast<std::uintptr_t>(memory);
  const std::uintptr_t aligned = (start + k_huge_page - 1) / k_huge_page * k_huge_page;
  if (aligned > start) {
    ::munmap(memory, aligned - start);
  }
  if (const std::uintptr_t tail = start + mapped - (aligned + bytes); tail > 0) {
    ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
  }
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the address came from mmap.
  void* result = reinterpret_cast<void*>(aligned);
  // Advice only: without transparent huge pages the memory comes in small pages.
  ::madvise(result, bytes, MADV_HUGEPAGE);
  return result;
}

void unmap_huge(void* memory, std::size_t bytes) {
  ::munmap(memory, bytes);
}

}  // namespace ravo
