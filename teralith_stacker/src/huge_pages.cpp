#include "teralith_stacker/huge_pages.hpp"

#include <sys/mman.h>

namespace teralith::stacker {

namespace {

size_t whole_huge_pages(size_t bytes) { return (bytes + kHugePageSize - 1) & ~(kHugePageSize - 1); }

}  // namespace

uint8_t* map_huge_pages(size_t bytes, bool populate) {
  const size_t len = whole_huge_pages(bytes);
  if (len < bytes || len == 0 || len > SIZE_MAX - kHugePageSize) return nullptr;
  // One page more than asked for, so that an aligned start lies inside; the ends are
  // given back.
  void* raw = mmap(nullptr, len + kHugePageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePageSize - 1) & ~(kHugePageSize - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t tail = start + len + kHugePageSize - (aligned + len);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + len), tail);
  auto* p = reinterpret_cast<uint8_t*>(aligned);
  // Advice only: refused, the memory is ordinary pages, mapped on first touch.
  (void)madvise(p, len, MADV_HUGEPAGE);
  if (populate) (void)madvise(p, len, MADV_POPULATE_WRITE);
  return p;
}

void unmap_huge_pages(void* p, size_t bytes) { munmap(p, whole_huge_pages(bytes)); }

}  // namespace teralith::stacker
