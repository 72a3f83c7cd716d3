#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "teralith_stacker/huge_pages.hpp"
#include "teralith_stacker/memory_arena.hpp"

namespace teralith::stacker {
namespace {

bool all_bytes_are(const uint8_t* p, size_t n, uint8_t value) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != value) return false;
  }
  return true;
}

TEST(HugePages, MappingsAreAlignedZeroedAndWritableToTheirRoundedEnd) {
  for (const size_t bytes : {size_t{1}, kHugePageSize - 1, kHugePageSize, kHugePageSize + 1, 3 * kHugePageSize}) {
    SCOPED_TRACE(bytes);
    for (const bool populate : {false, true}) {
      uint8_t* p = map_huge_pages(bytes, populate);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kHugePageSize, 0u);
      const size_t whole = (bytes + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
      EXPECT_TRUE(all_bytes_are(p, whole, 0));
      std::memset(p, 0xab, whole);
      EXPECT_TRUE(all_bytes_are(p, whole, 0xab));
      unmap_huge_pages(p, bytes);
    }
  }
}

TEST(HugePages, ImpossibleSizesAreRefused) {
  EXPECT_EQ(map_huge_pages(0, false), nullptr);
  EXPECT_EQ(map_huge_pages(SIZE_MAX - 5, false), nullptr);
}

// A vector growing across the size at which its buffer moves from the heap into 2 MiB
// pages, and shrinking back, keeps its values; each buffer is given back the way it was
// taken (the sanitizer build catches a heap buffer handed to munmap or the reverse).
TEST(HugePageAllocator, VectorKeepsItsValuesAcrossTheHeapAndHugePages) {
  using Alloc = HugePageAllocator<uint64_t>;
  constexpr size_t kHugeCount = Alloc::kHugeBufferMin / sizeof(uint64_t);
  std::vector<uint64_t, Alloc> v;
  for (uint64_t i = 0; i < 3 * kHugeCount; ++i) v.push_back(i * 7);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data()) % kHugePageSize, 0u);
  for (uint64_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i], i * 7);
  v.resize(10);
  v.shrink_to_fit();
  std::vector<uint64_t> expected(10);
  for (uint64_t i = 0; i < 10; ++i) expected[i] = i * 7;
  EXPECT_EQ(std::vector<uint64_t>(v.begin(), v.end()), expected);
}

// Pages after the first come two from one mapping: each must be its own whole 1 MiB,
// zeroed, whether it was the first or the second half, and an arena dropped with a half
// still unused gives it back.
TEST(MemoryArena, PagesAfterTheFirstAreWholeZeroedAndDistinct) {
  for (const uint32_t pages : {2u, 3u, 6u}) {
    SCOPED_TRACE(pages);
    MemoryArena arena;
    for (uint32_t p = 1; p < pages; ++p) {
      const Addr first = arena.add_page(kPageSize);
      const auto bytes = arena.slice_mut(first, kPageSize);
      ASSERT_TRUE(all_bytes_are(bytes.data(), kPageSize, 0));
      std::memset(bytes.data(), static_cast<int>(p), kPageSize);
    }
    for (uint32_t p = 1; p < pages; ++p) {
      EXPECT_TRUE(all_bytes_are(arena.slice(Addr::new_addr(p, 0), kPageSize).data(), kPageSize, static_cast<uint8_t>(p)));
    }
  }
}

}  // namespace
}  // namespace teralith::stacker
