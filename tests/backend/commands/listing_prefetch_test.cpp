// The first listing taken at start: answered once, for its own folder, while fresh.
#include "commands/listing_prefetch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace fw::commands {
namespace {

using namespace std::chrono_literals;

// The text is captured by value because the lister may run after this function has returned. The
// counter is only pointed to, so it must outlive the run.
Lister listing_of(std::string text, std::atomic<int>* runs = nullptr) {
  return [text, runs](const std::string&) -> Result<Json> {
    if (runs) ++*runs;
    return Json(text);
  };
}

std::string taken(const std::string& dir, std::chrono::milliseconds max_age = 10s) {
  // Two layers are told apart: an empty optional means no listing was on offer ("none"), while a
  // held Result may be a listing or the error that listing gave.
  auto got = take_prefetched_listing(dir, max_age);
  if (!got) return "none";
  return *got ? (*got)->as_string() : "err:" + got->error().message;
}

TEST(ListingPrefetch, AnswersTheFirstListingOfItsFolderOnly) {
  std::atomic<int> runs = 0;
  prefetch_listing("/w", listing_of("tree", &runs));
  EXPECT_EQ(taken("/other"), "none") << "another folder is listed as usual";
  // Still there after the question about another folder, so a mismatch does not use the listing
  // up.
  EXPECT_EQ(taken("/w"), "tree");
  EXPECT_EQ(taken("/w"), "none") << "used once: later listings see the disk";
  EXPECT_EQ(runs, 1);
}

TEST(ListingPrefetch, WaitsForAListingStillRunning) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  prefetch_listing("/w", [released](const std::string&) -> Result<Json> {
    released.wait();
    return Json("late tree");
  });
  // The async policy matters: a deferred call would not start by itself, and wait_for would report
  // it as deferred instead of timed out.
  auto answer = std::async(std::launch::async, [] { return taken("/w"); });
  // Still blocked after 50 ms, so a running listing is waited for and not reported as "none".
  EXPECT_EQ(answer.wait_for(50ms), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(answer.get(), "late tree");
}

TEST(ListingPrefetch, StaleOrReplacedListingIsNotUsed) {
  // Aged from when the listing ended: its thread may start late on a busy machine.
  std::promise<void> listed;
  prefetch_listing("/w", [&listed](const std::string&) -> Result<Json> {
    listed.set_value();
    return Json("old");
  });
  listed.get_future().wait();
  std::this_thread::sleep_for(30ms);
  // At least 30 ms have passed since the lister signalled, well over the 5 ms allowed.
  EXPECT_EQ(taken("/w", 5ms), "none") << "too old: the folder may have changed since";
  // The default limit of ten seconds would accept this listing, so "none" shows that the refused
  // attempt discarded it.
  EXPECT_EQ(taken("/w"), "none") << "and it is gone";

  prefetch_listing("/w", listing_of("first"));
  // The later request wins for the same folder, whichever of the two listings finishes first.
  prefetch_listing("/w", listing_of("second"));
  EXPECT_EQ(taken("/w"), "second");
}

TEST(ListingPrefetch, FailureIsAnsweredAsTheListingWouldBe) {
  // The error is kept and handed over like a result; "none" would instead mean that nothing had
  // been prefetched.
  prefetch_listing("/w", [](const std::string&) -> Result<Json> { return fail("No such file or directory (os error 2)"); });
  EXPECT_EQ(taken("/w"), "err:No such file or directory (os error 2)");
}

}  // namespace
}  // namespace fw::commands
