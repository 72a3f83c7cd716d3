/*
 * Hands a listing from a background thread to a single taker through one slot shared by the whole
 * process. The generation number ties a thread to the request that started it, and the mutex
 * guards every field of the slot.
 */
#include "commands/listing_prefetch.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace fw::commands {

namespace {

using Clock = std::chrono::steady_clock;

struct Slot {
  std::mutex mu;
  std::condition_variable done_cv;
  unsigned generation = 0;
  std::optional<std::string> dir;
  std::optional<Result<Json>> result;  // set when the listing has ended
  Clock::time_point ended;
};

Slot& slot() {
  static auto* s = new Slot();  // the listing thread may outlive main
  return *s;
}

}  // namespace

void prefetch_listing(const std::string& dir, Lister list) {
  Slot& s = slot();
  unsigned generation = 0;
  {
    std::lock_guard lock(s.mu);
    generation = ++s.generation;
    s.dir = dir;
    s.result.reset();
  }
  std::thread([dir, list = std::move(list), generation, &s] {
    // Runs without the lock, so a slow listing does not block a newer request.
    Result<Json> listed = list(dir);
    std::lock_guard lock(s.mu);
    // A newer request owns the slot by now, and storing this result would pass off the old
    // folder's listing as the new one's.
    if (s.generation != generation) return;
    s.result = std::move(listed);
    s.ended = Clock::now();
    s.done_cv.notify_all();
  }).detach();
}

std::optional<Result<Json>> take_prefetched_listing(const std::string& dir, std::chrono::milliseconds max_age) {
  Slot& s = slot();
  std::unique_lock lock(s.mu);
  if (s.dir != dir) return std::nullopt;
  const unsigned generation = s.generation;
  s.done_cv.wait(lock, [&] { return s.result.has_value() || s.generation != generation; });
  if (s.generation != generation) return std::nullopt;
  std::optional<Result<Json>> out;
  // Age counts from the end of the listing, so time spent waiting for a slow one does not make it
  // stale.
  if (Clock::now() - s.ended <= max_age) out = std::move(s.result);
  // Cleared even when the listing was too old; otherwise the next call for this folder would wait
  // for a result that no thread will deliver.
  s.dir.reset();
  s.result.reset();
  return out;
}

}  // namespace fw::commands
