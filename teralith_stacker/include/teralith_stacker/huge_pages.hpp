// Memory for the indexer's large buffers, backed by 2 MiB pages where the system allows.
//
// Each fresh 4 KiB page costs a fault, and on virtual machines a fault can cost as much
// as copying tens of kilobytes; a segment being built touches tens of megabytes of fresh
// memory (arena pages, the term table each time it doubles, the sorted term list). Asked
// for 2 MiB pages, the system takes one fault where it took 512. Where it has no such
// pages to give, the memory is ordinary and nothing else changes.
//
// Thread safety: the functions and allocators may be used from any thread.

#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

namespace teralith::stacker {

inline constexpr size_t kHugePageSize = size_t{1} << 21;

// Zero-filled memory of `bytes` rounded up to whole 2 MiB pages, aligned on 2 MiB; with
// `populate`, every page is put in place at once rather than on first touch (for memory
// that is about to be filled). nullptr when the system refuses the memory.
uint8_t* map_huge_pages(size_t bytes, bool populate);
// Gives back the whole mapping that map_huge_pages(bytes, ...) returned as `p`.
void unmap_huge_pages(void* p, size_t bytes);

// For containers whose buffer can grow large: buffers of kHugeBufferMin bytes or more
// come from map_huge_pages, smaller ones from the heap (a small buffer in a 2 MiB page
// would hold memory it never uses). The choice depends on the size alone, so a buffer
// is given back the way it was taken.
template <class T>
class HugePageAllocator {
 public:
  using value_type = T;
  static constexpr size_t kHugeBufferMin = size_t{256} << 10;

  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    if (n * sizeof(T) < kHugeBufferMin) return std::allocator<T>().allocate(n);
    void* p = map_huge_pages(n * sizeof(T), false);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n * sizeof(T) < kHugeBufferMin) return std::allocator<T>().deallocate(p, n);
    unmap_huge_pages(p, n * sizeof(T));
  }

  template <class U>
  bool operator==(const HugePageAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace teralith::stacker
