// Executor: where work split by segment (or any list of items) runs: on the calling
// thread one item after another, or on a fixed pool of named worker threads. Either way
// the results come back in item order, or one error.
//
// Single thread: the first error (in item order) ends the map; later items do not run.
// Pool: every item runs; the first error to arrive is returned; a task that ended without
// a result (it threw) gives InternalError "One of the mapped execution failed.".
//
// Thread safety: an Executor is copied and shared freely; copies of a pool executor
// share its threads, which stop when the last copy is dropped. `f` must be safe to call
// from several threads at once.

#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "teralith/error.hpp"

namespace teralith {

class ThreadPool;

class Executor {
 public:
  // The executor of every index: the caller's thread.
  static Executor single_thread() { return Executor(); }
  // A pool of exactly `num_threads` threads named prefix + "0", prefix + "1", … (cut to
  // the 15 bytes the system keeps). SystemError with the pool's text when it cannot start.
  static Result<Executor> multi_thread(size_t num_threads, const std::string& prefix);

  bool is_single_thread() const { return pool_ == nullptr; }

  template <class Item, class F>
  auto map(F&& f, std::vector<Item> items) const
      -> Result<std::vector<typename std::invoke_result_t<F&, Item&>::value_type>> {
    using T = typename std::invoke_result_t<F&, Item&>::value_type;
    std::vector<T> out;
    out.reserve(items.size());
    if (!pool_) {
      for (Item& item : items) {
        auto r = f(item);
        if (!r) return std::unexpected(std::move(r.error()));
        out.push_back(std::move(*r));
      }
      return out;
    }
    std::vector<std::optional<Result<T>>> slots(items.size());
    std::vector<std::function<void()>> tasks;
    tasks.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      tasks.push_back([&, i] { slots[i] = f(items[i]); });
    }
    const std::vector<size_t> arrival = run_scope(std::move(tasks));
    for (size_t i : arrival) {
      if (!*slots[i]) return std::unexpected(std::move(slots[i]->error()));
    }
    for (auto& slot : slots) {
      if (!slot) return std::unexpected(TeralithError::internal_error("One of the mapped execution failed."));
      out.push_back(std::move(**slot));
    }
    return out;
  }

 private:
  Executor() = default;
  // Runs every task on the pool and returns when all have ended, with the indexes of the
  // tasks that completed in the order they completed.
  std::vector<size_t> run_scope(std::vector<std::function<void()>> tasks) const;
  std::shared_ptr<ThreadPool> pool_;
};

}  // namespace teralith
