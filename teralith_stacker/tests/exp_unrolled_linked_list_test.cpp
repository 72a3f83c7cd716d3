#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "teralith_stacker/exp_unrolled_linked_list.hpp"

namespace teralith::stacker {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes counting_bytes(size_t n, uint8_t start = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(start + i);
  return b;
}

Bytes read_all(const ExpUnrolledLinkedList& list, const MemoryArena& arena) {
  Bytes out;
  list.read_to_end(arena, out);
  return out;
}

TEST(ExpUnrolledLinkedList, NewListIsEmpty) {
  MemoryArena arena;
  const ExpUnrolledLinkedList list;
  EXPECT_EQ(list.block_num(), 2u);
  EXPECT_TRUE(list.head().is_null());
  EXPECT_TRUE(list.tail().is_null());
  EXPECT_EQ(list.remaining_cap(), 0u);
  Bytes out = {7};
  list.read_to_end(arena, out);
  EXPECT_EQ(out, Bytes{7});
}

TEST(ExpUnrolledLinkedList, ThirtyBytesFillBlocksOfEightAndSixteen) {
  MemoryArena arena;
  ExpUnrolledLinkedList list;
  const Bytes data = counting_bytes(30);
  list.append(data, arena);
  EXPECT_EQ(list.block_num(), 5u);
  EXPECT_EQ(list.remaining_cap(), 26u);
  EXPECT_EQ(read_all(list, arena), data);
  // Blocks of 8 + 4 and 16 + 4 bytes, then 32 + 4, back to back in the page.
  EXPECT_EQ(list.head(), Addr(0));
  EXPECT_EQ(list.tail(), Addr(12 + 20 + 6));
  EXPECT_EQ(arena.read<uint32_t>(Addr(8)), 12u);
  EXPECT_EQ(arena.read<uint32_t>(Addr(12 + 16)), 32u);
}

TEST(ExpUnrolledLinkedList, NinthByteOpensTheSecondBlockAndLinksIt) {
  MemoryArena arena;
  ExpUnrolledLinkedList list;
  list.append(counting_bytes(8), arena);
  EXPECT_EQ(list.block_num(), 3u);
  EXPECT_EQ(list.remaining_cap(), 0u);
  EXPECT_EQ(arena.read<uint32_t>(list.head().offset(8)), 0u);  // no next block yet
  arena.allocate_space(5);                                      // another list's bytes in between
  list.append(Bytes{0x99}, arena);
  EXPECT_EQ(list.block_num(), 4u);
  EXPECT_EQ(list.remaining_cap(), 15u);
  EXPECT_EQ(arena.read<uint32_t>(list.head().offset(8)), 12u + 5u);
  Bytes expected = counting_bytes(8);
  expected.push_back(0x99);
  EXPECT_EQ(read_all(list, arena), expected);
}

TEST(ExpUnrolledLinkedList, BlocksStopGrowingAt32KiB) {
  MemoryArena arena;
  ExpUnrolledLinkedList list;
  // Blocks 3..15 hold 8 + 16 + ... + 32768 = 65528 bytes; three more blocks of 32768.
  const size_t total = 65528 + 3 * 32768 - 100;
  Bytes data(total);
  std::mt19937 rng(7);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  for (size_t at = 0; at < total; at += 1000) {
    list.append(std::span(data).subspan(at, std::min<size_t>(1000, total - at)), arena);
  }
  EXPECT_EQ(list.block_num(), 18u);
  EXPECT_EQ(list.remaining_cap(), 100u);
  EXPECT_EQ(ExpUnrolledLinkedList::block_size(40), 32768u);
  EXPECT_EQ(read_all(list, arena), data);
}

// Many lists growing in turn in one arena, as a segment's terms do, against copies kept
// in vectors.
TEST(ExpUnrolledLinkedList, InterleavedListsInOneArenaMatchAModel) {
  MemoryArena arena;
  std::vector<ExpUnrolledLinkedList> lists(300);
  std::vector<Bytes> models(300);
  std::mt19937 rng(11);
  for (int step = 0; step < 40000; ++step) {
    // Skewed towards the first lists, so that some grow long and many stay short.
    const size_t which = std::min<size_t>(rng() % 300, rng() % 300);
    const Bytes chunk = counting_bytes(rng() % 12, static_cast<uint8_t>(step));
    lists[which].append(chunk, arena);
    models[which].insert(models[which].end(), chunk.begin(), chunk.end());
  }
  EXPECT_GT(arena.num_pages(), 0u);
  for (size_t i = 0; i < lists.size(); ++i) ASSERT_EQ(read_all(lists[i], arena), models[i]) << i;
}

// Writes straight into the block while it has room for the longest write, through a
// buffer when it has not: the list's bytes and its blocks come out as append makes them,
// whatever the lengths written and wherever the block ends fall.
TEST(ExpUnrolledLinkedList, AppendWithWritesAsAppendDoes) {
  MemoryArena arena;
  MemoryArena model_arena;
  std::vector<ExpUnrolledLinkedList> lists(40);
  std::vector<ExpUnrolledLinkedList> models(40);
  std::mt19937 rng(5);
  for (int step = 0; step < 30000; ++step) {
    const size_t which = std::min<size_t>(rng() % 40, rng() % 40);
    // 0 to 11 bytes of the 11 a call may write.
    const Bytes chunk = counting_bytes(rng() % 12, static_cast<uint8_t>(step));
    lists[which].append_with<11>(arena, [&chunk](uint8_t* out) {
      std::copy(chunk.begin(), chunk.end(), out);
      return out + chunk.size();
    });
    models[which].append(chunk, model_arena);
    ASSERT_EQ(lists[which].block_num(), models[which].block_num()) << step;
    ASSERT_EQ(lists[which].remaining_cap(), models[which].remaining_cap()) << step;
  }
  for (size_t i = 0; i < lists.size(); ++i) {
    ASSERT_EQ(read_all(lists[i], arena), read_all(models[i], model_arena)) << i;
  }
  EXPECT_EQ(arena.used_bytes(), model_arena.used_bytes());
}

TEST(ExpUnrolledLinkedList, HeaderIsFourteenPackedBytes) {
  MemoryArena arena;
  ExpUnrolledLinkedList list;
  list.append(counting_bytes(3), arena);
  uint8_t raw[14];
  std::memcpy(raw, &list, sizeof raw);
  uint32_t block_num, head, tail;
  uint16_t remaining;
  std::memcpy(&block_num, raw, 4);
  std::memcpy(&head, raw + 4, 4);
  std::memcpy(&tail, raw + 8, 4);
  std::memcpy(&remaining, raw + 12, 2);
  EXPECT_EQ(block_num, 3u);
  EXPECT_EQ(head, 0u);
  EXPECT_EQ(tail, 3u);
  EXPECT_EQ(remaining, 5u);
}

TEST(ExpUnrolledLinkedListDeathTest, RemainingCapBeyondTheBlockStops) {
  MemoryArena arena;
  ExpUnrolledLinkedList list;
  list.append(counting_bytes(3), arena);
  const uint16_t bad = 100;
  std::memcpy(reinterpret_cast<uint8_t*>(&list) + 12, &bad, 2);
  Bytes out;
  EXPECT_DEATH(list.read_to_end(arena, out),
               "metadata corruption detected: remaining_cap \\(100\\) > block_size \\(8\\)\\. This indicates a serious "
               "bug, please report! \\(block_num=3, head=Some\\(Addr\\(0\\)\\), tail=Some\\(Addr\\(3\\)\\)\\)");
}

}  // namespace
}  // namespace teralith::stacker
