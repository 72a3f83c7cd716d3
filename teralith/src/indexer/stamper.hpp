#pragma once

// Stamper: hands out the opstamps of the index writer's operations (adds, deletes,
// commits and the targets of merges). Copies share one counter.
//
// Thread safety: lock-free; every copy may be used from any thread.

#include <atomic>
#include <memory>

#include "teralith/core/opstamp.hpp"

namespace teralith {

class Stamper {
 public:
  explicit Stamper(Opstamp start) : counter_(std::make_shared<std::atomic<Opstamp>>(start)) {}

  // The counter's value; the counter moves on by one.
  Opstamp stamp() const { return counter_->fetch_add(1); }
  // Sets the counter back (or forward) to `opstamp` and returns it.
  Opstamp revert(Opstamp opstamp) const {
    counter_->store(opstamp);
    return opstamp;
  }
  // The stamp the next call of stamp() would return.
  Opstamp peek() const { return counter_->load(); }

 private:
  std::shared_ptr<std::atomic<Opstamp>> counter_;
};

}  // namespace teralith
