// The delete queue and its cursors: what each cursor sees, how cursors move apart, and
// that blocks every cursor has passed are freed.
#include <gtest/gtest.h>

#include "indexer/delete_queue.hpp"
#include "indexer/stamper.hpp"
#include "support/writer_fixture.hpp"

namespace teralith {
namespace {

std::shared_ptr<const Weight> target(const std::string& word) {
  return term_delete_target(testing::body_schema(), testing::body_term(word)).value();
}

std::vector<Opstamp> remaining(DeleteCursor cursor) {
  std::vector<Opstamp> out;
  while (const DeleteOperation* op = cursor.current()) {
    out.push_back(op->opstamp);
    cursor.move_next();
  }
  return out;
}

TEST(DeleteQueue, ACursorSeesPendingAndLaterOperationsButNotFlushedOnes) {
  DeleteQueue queue;
  queue.push({1, target("a")});
  DeleteCursor early = queue.cursor();  // 1 is still pending
  EXPECT_EQ(remaining(early), (std::vector<Opstamp>{1}));  // moves 1 into a block
  DeleteCursor late = queue.cursor();  // 1 is in a block now
  queue.push({2, target("b")});
  queue.push({3, target("c")});
  EXPECT_EQ(remaining(early), (std::vector<Opstamp>{1, 2, 3}));
  EXPECT_EQ(remaining(late), (std::vector<Opstamp>{2, 3}));
}

TEST(DeleteQueue, CopiedCursorsMoveIndependently) {
  DeleteQueue queue;
  DeleteCursor a = queue.cursor();
  for (Opstamp s = 10; s < 15; ++s) queue.push({s, target("w")});
  DeleteCursor b = a;
  a.skip_to(13);
  EXPECT_EQ(a.current()->opstamp, 13U);
  EXPECT_EQ(b.current()->opstamp, 10U);
  a.skip_to(11);  // a target below the current one does nothing
  EXPECT_EQ(a.current()->opstamp, 13U);
  a.skip_to(100);
  EXPECT_EQ(a.current(), nullptr);
  queue.push({20, target("w")});
  EXPECT_EQ(a.current()->opstamp, 20U);  // an exhausted cursor sees new operations
}

TEST(DeleteQueue, BlocksAreFreedOnceEveryCursorPassedThem) {
  DeleteQueue queue;
  DeleteCursor lagging = queue.cursor();
  DeleteCursor leading = queue.cursor();
  auto watched = target("x");
  queue.push({1, watched});
  ASSERT_NE(leading.current(), nullptr);
  queue.push({2, target("y")});
  leading.skip_to(3);
  const long held = watched.use_count();
  EXPECT_GT(held, 1);
  lagging.skip_to(3);  // the last cursor leaves the block of operation 1
  EXPECT_EQ(watched.use_count(), 1);
}

TEST(DeleteQueue, OperationsPushedFromManyThreadsReachEveryCursorOnce) {
  DeleteQueue queue;
  DeleteCursor cursor = queue.cursor();
  Stamper stamper(0);
  auto t = target("z");
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int n = 0; n < 500; ++n) queue.push({stamper.stamp(), t});
    });
  }
  std::vector<Opstamp> seen;
  while (seen.size() < 2000) {
    if (const DeleteOperation* op = cursor.current()) {
      seen.push_back(op->opstamp);
      cursor.move_next();
    }
  }
  for (auto& th : threads) th.join();
  std::sort(seen.begin(), seen.end());
  for (Opstamp i = 0; i < 2000; ++i) ASSERT_EQ(seen[i], i);
}

TEST(Stamper, RevertSetsTheNextStamp) {
  Stamper stamper(7);
  Stamper copy = stamper;
  EXPECT_EQ(stamper.stamp(), 7U);
  EXPECT_EQ(copy.stamp(), 8U);
  EXPECT_EQ(stamper.revert(3), 3U);
  EXPECT_EQ(copy.stamp(), 3U);
}

}  // namespace
}  // namespace teralith
