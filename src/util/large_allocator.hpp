// LargeAllocator: memory for arrays that may grow to megabytes, in transparent huge pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace ravo {

/// Maps `bytes` (a multiple of k_huge_page) aligned to a huge page and asks for transparent
/// huge pages there (a system without them still gives the memory). When the system has no
/// memory to map, calls the new-handler (std::set_new_handler) and tries again, as operator new
/// does; without one it aborts.
void* map_huge(std::size_t bytes);

/// Gives back what map_huge mapped.
void unmap_huge(void* memory, std::size_t bytes);

/// The size of a transparent huge page on x86-64 and AArch64 with 4 KiB pages.
inline constexpr std::size_t k_huge_page = std::size_t{2} << 20;

/// Whether LargeAllocator maps large arrays. AddressSanitizer watches the heap, not mappings of
/// one's own, so under it every array is left to the heap.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool k_large_arrays_mapped = false;
#else
inline constexpr bool k_large_arrays_mapped = true;
#endif

/// A std::allocator for arrays that may grow large. Arrays of a megabyte or more get whole huge
/// pages of their own: a fresh small page costs a fault each time it is first touched, which on
/// some machines (virtual ones that back guest memory lazily) costs some 10 µs, while a huge page
/// is one fault. Smaller arrays come from the usual heap.
template <class T>
struct LargeAllocator {
  using value_type = T;

  LargeAllocator() = default;
  // Allocators of different element types convert implicitly by design.
  template <class U>
  // NOLINTNEXTLINE(google-explicit-constructor)
  // cppcheck-suppress noExplicitConstructor
  constexpr LargeAllocator(const LargeAllocator<U>& /*other*/) noexcept {}

  /// Whether an array of `count` gets a mapping of its own, which the system fills with zeros.
  static bool maps(std::size_t count) { return huge_bytes(count) != 0; }

  [[nodiscard]] T* allocate(std::size_t count) {
    if (const std::size_t bytes = huge_bytes(count); bytes != 0) {
      return static_cast<T*>(map_huge(bytes));
    }
    return std::allocator<T>{}.allocate(count);
  }

  void deallocate(T* memory, std::size_t count) noexcept {
    if (const std::size_t bytes = huge_bytes(count); bytes != 0) {
      unmap_huge(memory, bytes);
    } else {
      std::allocator<T>{}.deallocate(memory, count);
    }
  }

  template <class U>
  friend bool operator==(const LargeAllocator& /*a*/, const LargeAllocator<U>& /*b*/) {
    return true;
  }

 private:
  // The mapped size of an array of `count`, or 0 for an array small enough for the heap.
  static std::size_t huge_bytes(std::size_t count) {
    if (!k_large_arrays_mapped) {
      return 0;
    }
    constexpr std::size_t k_threshold = std::size_t{1} << 20;
    if (count > SIZE_MAX / sizeof(T) - k_huge_page) {
      return 0;
    }
    const std::size_t bytes = count * sizeof(T);
    return bytes < k_threshold ? 0 : (bytes + k_huge_page - 1) / k_huge_page * k_huge_page;
  }
};

/// A LargeAllocator for arrays of numbers that start as zeros: its memory comes filled with
/// zeros, and value-initializing an element writes nothing, so that a new array that has a
/// mapping of its own is not written over once more before it is used.
template <class T>
struct ZeroedLargeAllocator : LargeAllocator<T> {
  static_assert(std::is_trivially_default_constructible_v<T>);
  using value_type = T;

  template <class U>
  struct rebind {
    using other = ZeroedLargeAllocator<U>;
  };

  [[nodiscard]] T* allocate(std::size_t count) {
    T* memory = LargeAllocator<T>::allocate(count);
    if (!LargeAllocator<T>::maps(count)) {
      std::memset(static_cast<void*>(memory), 0, count * sizeof(T));
    }
    return memory;
  }

  /// Value-initialization: the zeros are there already.
  template <class U>
  void construct(U* element) noexcept {
    ::new (static_cast<void*>(element)) U;
  }

  /// Any other construction, as usual.
  template <class U, class... Args>
  void construct(U* element, Args&&... args) {
    ::new (static_cast<void*>(element)) U(std::forward<Args>(args)...);
  }

  template <class U>
  friend bool operator==(const ZeroedLargeAllocator& /*a*/, const ZeroedLargeAllocator<U>& /*b*/) {
    return true;
  }
};

}  // namespace ravo
