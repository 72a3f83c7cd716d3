#pragma once

// The operation channel: a bounded multi-producer, multi-consumer queue of AddBatch from
// the index writer to its indexing workers. Each batch goes to exactly one receiver.
// Sending waits while `capacity` batches are queued, and fails once every receiving end
// is gone. Once every sending end is gone, receivers drain what is queued and then see
// the end.
//
// A sender that found the queue full is woken only once the receivers have taken a run of
// batches (a quarter of the queue, at most 256), not for every batch taken. When the workers are the slower side,
// the queue stays full, and waking the sender for each free slot made a thread switch per
// document: on a shared core, half a million of them in a rebuild of a large wiki.
//
// Thread safety: every end may be used from any thread; copies of an end count as
// separate ends.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "indexer/add_batch.hpp"

namespace teralith {

class OperationChannel {
  struct Core {
    explicit Core(size_t c) : capacity(c), refill_mark(c - std::clamp<size_t>(c / 4, 1, 256)) {}
    std::mutex mutex;
    std::condition_variable not_full;
    std::condition_variable not_empty;
    std::deque<AddBatch> queue;
    size_t capacity;
    // Senders waiting for room are woken when the queue falls to this length. Every fall
    // from full passes it, one batch at a time, so no waiting sender is left behind.
    size_t refill_mark;
    size_t senders = 0;
    size_t receivers = 0;
  };

  // Counts itself among the ends of its side while it lives.
  template <bool Sending>
  class End {
   public:
    explicit End(std::shared_ptr<Core> core) : core_(std::move(core)) { enter(); }
    End(const End& other) : core_(other.core_) { enter(); }
    End(End&& other) noexcept : core_(std::move(other.core_)) {}
    End& operator=(End other) noexcept {
      std::swap(core_, other.core_);
      return *this;
    }
    ~End() { leave(); }

   protected:
    void enter() {
      std::lock_guard lock(core_->mutex);
      ++(Sending ? core_->senders : core_->receivers);
    }
    void leave() {
      if (!core_) return;
      {
        std::lock_guard lock(core_->mutex);
        --(Sending ? core_->senders : core_->receivers);
      }
      // The other side may be waiting for this end to go.
      core_->not_full.notify_all();
      core_->not_empty.notify_all();
    }
    std::shared_ptr<Core> core_;
  };

 public:
  class Sender : public End<true> {
   public:
    using End<true>::End;
    // False (the batch is dropped) when no receiver is left.
    bool send(AddBatch batch) {
      std::unique_lock lock(core_->mutex);
      core_->not_full.wait(lock, [&] { return core_->queue.size() < core_->capacity || core_->receivers == 0; });
      if (core_->receivers == 0) return false;
      core_->queue.push_back(std::move(batch));
      lock.unlock();
      core_->not_empty.notify_one();
      return true;
    }
  };

  class Receiver : public End<false> {
   public:
    using End<false>::End;
    // The next batch; none once no sender is left and the queue is empty.
    std::optional<AddBatch> recv() {
      std::unique_lock lock(core_->mutex);
      core_->not_empty.wait(lock, [&] { return !core_->queue.empty() || core_->senders == 0; });
      if (core_->queue.empty()) return std::nullopt;
      AddBatch batch = std::move(core_->queue.front());
      core_->queue.pop_front();
      const bool refilled = core_->queue.size() == core_->refill_mark;
      lock.unlock();
      if (refilled) core_->not_full.notify_all();
      return batch;
    }
  };

  static std::pair<Sender, Receiver> create(size_t capacity) {
    auto core = std::make_shared<Core>(capacity);
    return {Sender(core), Receiver(core)};
  }
};

}  // namespace teralith
