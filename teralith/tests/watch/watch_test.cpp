/*
 * Checks how subscribers learn that a directory's meta file has changed, from the callback list up
 * to the file watcher. A broadcast runs the callbacks whose handles are still alive on another
 * thread and returns a result to wait on. The watcher tests replace meta.json in a temporary
 * directory and count the calls. They poll with eventually() for a call that must come, and sleep
 * for a fixed time where none may come.
 */
#include "teralith/directory/watch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "teralith/directory/mmap_directory.hpp"
#include "test_support/temp_dir.hpp"

namespace teralith {
namespace {

using namespace std::chrono_literals;
using fw::testing::TempDir;

TEST(WatchCallbackList, BroadcastWithoutLiveCallbacksCompletesAtOnce) {
  WatchCallbackList list;
  EXPECT_TRUE(list.broadcast().wait());
  std::atomic<int> calls{0};
  { auto handle = list.subscribe([&] { ++calls; }); }
  // Dropping the handle kills the callback but leaves its entry in the list until the next
  // broadcast.
  EXPECT_EQ(list.num_entries(), 1u);
  EXPECT_TRUE(list.broadcast().wait());
  EXPECT_EQ(calls.load(), 0);
  EXPECT_EQ(list.num_entries(), 0u);  // the dead entry went at the broadcast
}

TEST(WatchCallbackList, CallbacksRunOffTheCallingThreadInOrder) {
  WatchCallbackList list;
  std::vector<int> order;
  std::thread::id ran_on;
  auto a = list.subscribe([&] {
    order.push_back(1);
    ran_on = std::this_thread::get_id();
  });
  auto b = list.subscribe([&] { order.push_back(2); });
  // `order` and `ran_on` are plain variables without a lock, so they may be read only after wait()
  // has returned, when both callbacks are done.
  ASSERT_TRUE(list.broadcast().wait());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(WatchCallbackList, AFailingCallbackSkipsTheRestAndReportsSystemError) {
  WatchCallbackList list;
  std::atomic<int> after{0};
  // Callbacks run in the order of subscription, so the throwing one has to be subscribed first for
  // `good` to be skipped.
  auto bad = list.subscribe([] { throw std::runtime_error("boom"); });
  auto good = list.subscribe([&] { ++after; });
  auto result = list.broadcast().wait();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "System error.'One of the callback panicked.'");
  EXPECT_EQ(after.load(), 0);
  // Assigning an empty handle ends the failing subscription. The list outlives the failure, and
  // the next broadcast reaches `good`.
  bad = WatchHandle();
  EXPECT_TRUE(list.broadcast().wait());
  EXPECT_EQ(after.load(), 1);
}

// Waits up to `limit` for `pred`. The limit is generous because a loaded machine running
// the sanitizer build can take seconds to schedule the watcher thread; success returns early.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 30000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(20ms);
  }
  // One last look, for a condition that came true during the final sleep.
  return pred();
}

TEST(MetaFileChecksum, IgnoresLineTerminatorsButNotContent) {
  TempDir tmp;
  tmp.write("a", "{\n  \"x\": 1\n}");
  tmp.write("b", "{\r\n  \"x\": 1\r\n}\n");
  tmp.write("c", "{\n  \"x\": 2\n}");
  tmp.write("bad", "\xff\xfe");
  EXPECT_EQ(meta_file_checksum(tmp / "a"), meta_file_checksum(tmp / "b"));
  EXPECT_NE(meta_file_checksum(tmp / "a"), meta_file_checksum(tmp / "c"));
  // The bytes 0xff and 0xfe never occur in UTF-8. Such a file gives no checksum, just like a
  // missing one.
  EXPECT_FALSE(meta_file_checksum(tmp / "bad"));
  EXPECT_FALSE(meta_file_checksum(tmp / "missing"));
}

TEST(FileWatcher, CallsOnceAtStartThenOncePerChange) {
  TempDir tmp;
  tmp.replace("meta.json", "{\n}\n");
  std::atomic<int> calls{0};
  auto dir = MmapDirectory::open(tmp.path()).value();
  auto handle = dir.watch([&] { ++calls; }).value();
  // The file that exists at the start counts as the first change. Without this wait, the watcher
  // might first see the file only after the next replacement.
  ASSERT_TRUE(eventually([&] { return calls.load() == 1; }));

  // Same lines with other terminators: no call.
  tmp.replace("meta.json", "{\r\n}");
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(calls.load(), 1);

  tmp.replace("meta.json", "{\n \"a\": 1\n}\n");
  ASSERT_TRUE(eventually([&] { return calls.load() == 2; }));
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(calls.load(), 2);
}

TEST(FileWatcher, MissingMetaFileCallsNothingUntilItAppears) {
  TempDir tmp;
  std::atomic<int> calls{0};
  auto dir = MmapDirectory::open(tmp.path()).value();
  auto handle = dir.watch([&] { ++calls; }).value();
  // With no file there is no call at the start either; the file's appearance then brings the first
  // one.
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(calls.load(), 0);
  tmp.replace("meta.json", "{}");
  EXPECT_TRUE(eventually([&] { return calls.load() == 1; }));
}

TEST(FileWatcher, StopsCallingOnceTheDirectoryIsGone) {
  TempDir tmp;
  tmp.replace("meta.json", "1");
  std::atomic<int> calls{0};
  // Declared outside the block so that the subscription outlives `dir`. The calls must then stop
  // because the directory is gone, not because the handle is.
  WatchHandle handle;
  {
    auto dir = MmapDirectory::open(tmp.path()).value();
    handle = dir.watch([&] { ++calls; }).value();
    ASSERT_TRUE(eventually([&] { return calls.load() == 1; }));
  }
  std::this_thread::sleep_for(600ms);  // the watcher notices within one period
  tmp.replace("meta.json", "2");
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(calls.load(), 1);
}

}  // namespace
}  // namespace teralith
