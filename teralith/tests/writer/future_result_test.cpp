// Pending results of scheduled tasks: an answer arrives across threads, a task dropped
// unanswered gives the fixed text, and a result that failed before start returns at once.
#include <gtest/gtest.h>

#include "indexer/future_result.hpp"
#include "indexer/task_pool.hpp"

namespace teralith {
namespace {

TEST(FutureResult, ReceivesTheAnswerOfATaskOnAPool) {
  auto pool = TaskPool::start(1, "test_pool", "no pool").value();
  auto [future, promise] = FutureResult<int>::create("lost");
  auto shared = std::make_shared<Promise<int>>(std::move(promise));
  ASSERT_TRUE(pool->push([shared] { shared->send(7); }));
  EXPECT_EQ(std::move(future).wait().value(), 7);
  pool->shutdown(true);
  EXPECT_FALSE(pool->push([] {}));
}

TEST(FutureResult, ATaskDroppedUnansweredGivesTheFixedText) {
  auto [future, promise] = FutureResult<void>::create("A segment_updater future did not succeed. This should never happen.");
  auto pool = TaskPool::start(1, "test_pool", "no pool").value();
  pool->shutdown(true);
  // A pool that was shut down refuses the task, which is released with its promise.
  EXPECT_FALSE(pool->push([p = std::make_shared<Promise<void>>(std::move(promise))] { p->send({}); }));
  auto r = std::move(future).wait();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), TeralithError::Kind::SystemError);
  EXPECT_EQ(r.error().text(), "A segment_updater future did not succeed. This should never happen.");
}

TEST(FutureResult, AFailureBeforeStartIsReturnedAtOnce) {
  auto r = FutureResult<int>::failed(TeralithError::system_error("Segment updater killed")).wait();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Segment updater killed");
}

}  // namespace
}  // namespace teralith
