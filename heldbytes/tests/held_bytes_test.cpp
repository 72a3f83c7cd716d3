/*
 * Checks the view's bounds, its sharing of storage and its behaviour at program exit. Most cases
 * cut up a small buffer of counting bytes, so an expected value tells which offset was read. The
 * death tests run their statements in a child process, because the expected result is that the
 * process ends.
 */
#include "heldbytes/held_bytes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <numeric>
#include <thread>

namespace heldbytes {
namespace {

// Index i holds i + 1, so a value names its own position; beyond 255 bytes the values wrap to 0.
HeldBytes iota_bytes(size_t n) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), uint8_t{1});
  return HeldBytes(std::move(v));
}

TEST(HeldBytes, EmptyViewHasNoBytes) {
  HeldBytes empty = HeldBytes::empty();
  EXPECT_EQ(empty.len(), 0u);
  EXPECT_TRUE(empty.is_empty());
  EXPECT_TRUE(HeldBytes(std::vector<uint8_t>{}).is_empty());
  EXPECT_EQ(empty.debug(), "HeldBytes([], len=0)");
}

TEST(HeldBytes, SliceSplitAndAdvanceShareTheOwnerWithoutCopying) {
  HeldBytes bytes = iota_bytes(8);
  HeldBytes middle = bytes.slice(2, 5);
  // Equal addresses, not just equal contents, show that no bytes were copied.
  EXPECT_EQ(middle.data(), bytes.data() + 2);
  EXPECT_TRUE(middle.same_owner(bytes));
  EXPECT_EQ(std::vector<uint8_t>(middle.begin(), middle.end()), (std::vector<uint8_t>{3, 4, 5}));

  auto [left, right] = bytes.split(3);
  EXPECT_EQ(left.len(), 3u);
  EXPECT_EQ(right[0], 4);
  // A cut at either end is allowed and leaves one side empty.
  auto [none, all] = bytes.split(0);
  EXPECT_TRUE(none.is_empty());
  EXPECT_EQ(all, bytes);

  // Advancing the copy to its very end must leave the original's bounds alone.
  HeldBytes cursor = bytes;
  cursor.advance(8);
  EXPECT_TRUE(cursor.is_empty());
  EXPECT_EQ(bytes.len(), 8u);
}

TEST(HeldBytes, StorageOutlivesTheFirstViewWhileAnotherHoldsIt) {
  HeldBytes tail;
  {
    HeldBytes bytes = iota_bytes(4);
    // The slice holds 2, 3, 4 and its own reference, which is the only one left after the block.
    tail = bytes.slice(1, 4);
  }
  EXPECT_EQ(tail[2], 4);  // ASan would report a use after free here if the owner were gone
}

// Index threads are detached and may still be making views while the process exits; the
// sanitizers report a use after free here if exit destroys what an empty view refers to.
TEST(HeldBytesDeathTest, EmptyViewsMayBeMadeWhileTheProcessExits) {
  EXPECT_EXIT(
      {
        std::atomic<bool> started{false};
        std::thread([&started] {
          // The loop never ends, so the thread is still making views while exit runs static
          // destructors.
          for (;;) {
            const HeldBytes view = HeldBytes::empty();
            started.store(view.is_empty());
          }
        }).detach();
        while (!started.load()) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(HeldBytes, DebugTextListsAtMostTenBytes) {
  EXPECT_EQ(iota_bytes(3).debug(), "HeldBytes([1, 2, 3], len=3)");
  EXPECT_EQ(iota_bytes(12).debug(), "HeldBytes([1, 2, 3, 4, 5, 6, 7, 8, 9, 10], len=12)");
  // In hex mode bytes carry neither prefix nor padding: 255 is "ff" and 16 is "10".
  EXPECT_EQ(HeldBytes(std::vector<uint8_t>{255, 16}).debug(true), "HeldBytes([ff, 10], len=2)");
}

TEST(HeldBytesDeathTest, OutOfRangeCutsStopTheProgram) {
  HeldBytes bytes = iota_bytes(4);
  EXPECT_DEATH(bytes.split(5), "mid > len");
  EXPECT_DEATH(bytes.advance(5), "mid > len");
  // Here start <= end holds, so it is the second check, end against the length of 4, that stops
  // the program.
  EXPECT_DEATH(bytes.slice(2, 5), "assertion failed");
}

}  // namespace
}  // namespace heldbytes
