#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <utility>
#include <vector>

#include "teralith_stacker/memory_arena.hpp"

namespace teralith::stacker {
namespace {

TEST(Addr, PageAndOffsetSplitAndDebugText) {
  const Addr a = Addr::new_addr(3, 17);
  EXPECT_EQ(a.as_u32(), (3u << 20) | 17u);
  EXPECT_EQ(a.page_id(), 3u);
  EXPECT_EQ(a.page_local_addr(), 17u);
  EXPECT_EQ(a.debug(), "Addr(3145745)");
  EXPECT_EQ(Addr::null_pointer().as_u32(), 4294967295u);
  EXPECT_TRUE(Addr().is_null());
  EXPECT_FALSE(Addr(0).is_null());
}

TEST(MemoryArena, NewArenaHasOneEmptyPage) {
  MemoryArena arena;
  EXPECT_EQ(arena.num_pages(), 1u);
  EXPECT_EQ(arena.mem_usage(), 1u << 20);
  EXPECT_EQ(arena.allocate_space(10), Addr(0));
  EXPECT_EQ(arena.allocate_space(3), Addr(10));
}

TEST(MemoryArena, AllocationThatDoesNotFitOpensANewPage) {
  MemoryArena arena;
  arena.allocate_space(kPageSize - 100);
  // 100 bytes are still free in page 0, but 101 do not fit: they stay free for good.
  EXPECT_EQ(arena.allocate_space(101), Addr::new_addr(1, 0));
  EXPECT_EQ(arena.allocate_space(50), Addr::new_addr(1, 101));
  // Ending exactly at the page's end stays in the page.
  EXPECT_EQ(arena.allocate_space(kPageSize - 151), Addr::new_addr(1, 151));
  EXPECT_EQ(arena.num_pages(), 2u);
  EXPECT_EQ(arena.allocate_space(1), Addr::new_addr(2, 0));
  EXPECT_EQ(arena.allocate_space(kPageSize - 1), Addr::new_addr(2, 1));
  EXPECT_EQ(arena.mem_usage(), 3u << 20);
}

TEST(MemoryArena, UsedBytesCountBytesHandedOutAndPagesLeftBehindWhole) {
  MemoryArena arena;
  EXPECT_EQ(arena.used_bytes(), 0u);
  arena.allocate_space(10);
  EXPECT_EQ(arena.used_bytes(), 10u);
  arena.allocate_space(kPageSize - 100);
  // The 90 bytes that page 0 cannot give count with it.
  arena.allocate_space(101);
  EXPECT_EQ(arena.used_bytes(), kPageSize + 101);
  arena.add_page(40);
  EXPECT_EQ(arena.used_bytes(), 2 * kPageSize + 40);
  // Fresh pages read as zero.
  const auto bytes = arena.slice(arena.allocate_space(4096), 4096);
  EXPECT_TRUE(std::ranges::all_of(bytes, [](uint8_t b) { return b == 0; }));
}

TEST(MemoryArena, AddPageHandsOutItsFirstBytes) {
  MemoryArena arena;
  EXPECT_EQ(arena.add_page(40), Addr::new_addr(1, 0));
  EXPECT_EQ(arena.allocate_space(8), Addr::new_addr(1, 40));
  EXPECT_EQ(arena.num_pages(), 2u);
}

TEST(MemoryArena, PagesAreZeroedAndValuesUnalignedLittleEndian) {
  MemoryArena arena;
  const Addr a = arena.allocate_space(64);
  for (uint8_t b : arena.slice(a, 64)) ASSERT_EQ(b, 0);
  arena.write<uint32_t>(a.offset(3), 0x11223344);
  const auto bytes = arena.slice(a.offset(3), 4);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(arena.read<uint32_t>(a.offset(3)), 0x11223344u);
  EXPECT_EQ(arena.read<uint16_t>(a.offset(4)), 0x2233u);
}

// An arena that outgrows small has its first mapping made one 2 MiB page by the system
// while bytes are already in it: every byte written before and after stays as written,
// and the next page (the rest of that mapping) starts zeroed and apart from the first.
// Filled in small steps and in one large one, across the point where that happens.
TEST(MemoryArena, BytesSurviveTheFirstPageBecomingLarge) {
  for (const size_t step : {size_t{24}, size_t{100'000}}) {
    SCOPED_TRACE(step);
    MemoryArena arena;
    std::vector<std::pair<Addr, uint8_t>> written;
    uint8_t value = 1;
    std::vector<uint8_t> chunk(step);
    while (arena.num_pages() == 1) {
      const Addr at = arena.allocate_space(step);
      if (at.page_id() != 0) {
        ASSERT_EQ(at.page_local_addr(), 0u);
        const auto fresh = arena.slice(at, kPageSize);
        EXPECT_TRUE(std::all_of(fresh.begin(), fresh.end(), [](uint8_t b) { return b == 0; }));
      }
      std::fill(chunk.begin(), chunk.end(), value);
      arena.write_bytes(at, chunk);
      written.emplace_back(at, value);
      value = static_cast<uint8_t>(value % 250 + 1);
    }
    for (const auto& [at, v] : written) {
      const auto bytes = arena.slice(at, step);
      ASSERT_TRUE(std::all_of(bytes.begin(), bytes.end(), [v = v](uint8_t b) { return b == v; })) << at.debug();
    }
  }
}

TEST(MemoryArenaDeathTest, AddressOutsideTheArenaStops) {
  MemoryArena arena;
  EXPECT_DEATH(arena.read<uint32_t>(Addr::new_addr(1, 0)), "outside the arena");
  EXPECT_DEATH(arena.read<uint32_t>(Addr::new_addr(0, kPageSize - 2)), "outside the arena");
}

}  // namespace
}  // namespace teralith::stacker
