#pragma once

// How an index writer's memory budget is split between its indexing workers: one worker
// per core, at most 8, and fewer when a worker would get less than 15,000,000 bytes.
//
// Thread safety: pure function.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace teralith {

struct WorkerBudget {
  size_t num_workers = 1;
  uint64_t per_worker = 0;
  friend bool operator==(const WorkerBudget&, const WorkerBudget&) = default;
};

inline constexpr size_t kMaxIndexingWorkers = 8;
inline constexpr uint64_t kMinBudgetPerWorker = 15'000'000;

inline WorkerBudget split_memory_budget(size_t cores, uint64_t total) {
  size_t workers = std::clamp<size_t>(cores, 1, kMaxIndexingWorkers);
  if (total / workers < kMinBudgetPerWorker) {
    workers = static_cast<size_t>(std::max<uint64_t>(1, total / kMinBudgetPerWorker));
  }
  return {workers, total / workers};
}

}  // namespace teralith
