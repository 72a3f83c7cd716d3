#pragma once

// IndexWriterStatus: whether one generation of an index writer's workers is alive, and
// the receiving end of that generation's operation channel. IndexWriterBomb: the guard a
// worker holds on its generation's status; released without being defused (the worker
// failed), it kills the status, so that later adds fail and no worker starts on it.
//
// Thread safety: the alive flag is atomic; the receiving end sits under a read-write lock.

#include <atomic>
#include <memory>
#include <optional>
#include <shared_mutex>

#include "indexer/operation_channel.hpp"

namespace teralith {

class IndexWriterStatus {
 public:
  explicit IndexWriterStatus(OperationChannel::Receiver receiver)
      : inner_(std::make_shared<Inner>(std::move(receiver))) {}

  bool is_alive() const { return inner_->alive.load(std::memory_order_relaxed); }
  // A copy of the receiving end; none once killed.
  std::optional<OperationChannel::Receiver> operation_receiver() const {
    std::shared_lock lock(inner_->mutex);
    return inner_->receiver;
  }
  void kill() const {
    inner_->alive.store(false, std::memory_order_relaxed);
    std::optional<OperationChannel::Receiver> released;
    {
      std::unique_lock lock(inner_->mutex);
      released.swap(inner_->receiver);
    }
  }

 private:
  struct Inner {
    explicit Inner(OperationChannel::Receiver r) : receiver(std::move(r)) {}
    std::atomic<bool> alive{true};
    std::shared_mutex mutex;
    std::optional<OperationChannel::Receiver> receiver;
  };
  std::shared_ptr<Inner> inner_;
};

class IndexWriterBomb {
 public:
  explicit IndexWriterBomb(IndexWriterStatus status) : status_(std::move(status)) {}
  IndexWriterBomb(IndexWriterBomb&& other) noexcept : status_(std::move(other.status_)) { other.status_.reset(); }
  IndexWriterBomb(const IndexWriterBomb&) = delete;
  IndexWriterBomb& operator=(const IndexWriterBomb&) = delete;
  IndexWriterBomb& operator=(IndexWriterBomb&&) = delete;
  ~IndexWriterBomb() {
    if (status_) status_->kill();
  }
  void defuse() { status_.reset(); }

 private:
  std::optional<IndexWriterStatus> status_;
};

}  // namespace teralith
