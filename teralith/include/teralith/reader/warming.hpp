// Searcher warming: warmers registered with an index reader prepare every new searcher
// before it becomes current and forget what they kept for generations no longer in use.
//
// With no live warmer, warming a searcher does nothing at all (no id recorded, no thread
// started). Otherwise the first warming starts the "teralith-warm-gc" collector (cut to
// "teralith-warm-g" for the system), which once a second compares the warmed generation
// ids with the live generations and calls garbage_collect when one has died; it holds the
// state weakly and ends once the state is gone. Several warmers may run on a pool of
// "teralith-warm-<n>" threads.
//
// Thread safety: one mutex guards the state; a warming holds it from start to end, so the
// warmings of one reader run one after the other and the collector waits for them.

#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "teralith/error.hpp"
#include "teralith/reader/searcher.hpp"

namespace teralith {

class Warmer {
 public:
  virtual ~Warmer() = default;
  virtual Result<void> warm(const Searcher& searcher) = 0;
  virtual void garbage_collect(const std::vector<TrackedObject<SearcherGeneration>>& live) = 0;
};

class WarmingState {
 public:
  WarmingState(size_t num_warming_threads, std::vector<std::weak_ptr<Warmer>> warmers,
               SearcherGenerationInventory inventory);

  // Runs the live warmers on `searcher`; the first failure is returned.
  Result<void> warm_new_searcher_generation(const Searcher& searcher) const;

  // The warmed generation ids (for tests and diagnostics).
  std::set<uint64_t> warmed_generation_ids() const;
  bool collector_started() const;
  // One collection, as the collector runs it each second.
  void collect() const;

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::weak_ptr<Warmer>> warmers;
    std::set<uint64_t> warmed_generation_ids;
    SearcherGenerationInventory inventory;
    size_t num_warming_threads = 1;
    bool collector_started = false;
    std::vector<std::shared_ptr<Warmer>> pruned_warmers();
    void collect();
  };
  static void gc_loop(std::weak_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace teralith
