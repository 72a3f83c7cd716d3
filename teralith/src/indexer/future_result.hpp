#pragma once

// FutureResult: the pending result of a task scheduled on the segment updater or its
// merge threads. It either failed before the task was queued, or waits on a one-shot
// channel the task answers through. A task dropped without answering gives SystemError
// with the future's fixed text. Dropping a FutureResult discards the answer; the task
// still runs.
//
// Thread safety: a FutureResult is waited on by one thread; its Promise is answered by
// another.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "teralith/error.hpp"

namespace teralith {

template <class T>
class FutureResult;

// The sending end. Answering twice keeps the first answer; releasing it unanswered
// wakes the waiter with the fixed text.
template <class T>
class Promise {
 public:
  Promise(Promise&&) noexcept = default;
  Promise& operator=(Promise&&) noexcept = default;
  Promise(const Promise&) = delete;
  Promise& operator=(const Promise&) = delete;
  ~Promise() {
    if (slot_) finish(std::nullopt);
  }

  void send(Result<T> value) {
    if (slot_) finish(std::move(value));
  }

 private:
  friend class FutureResult<T>;
  struct Slot {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::optional<Result<T>> value;
  };
  explicit Promise(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
  void finish(std::optional<Result<T>> value) {
    {
      std::lock_guard lock(slot_->mutex);
      slot_->done = true;
      slot_->value = std::move(value);
    }
    slot_->cv.notify_all();
    slot_.reset();
  }
  std::shared_ptr<Slot> slot_;
};

template <class T>
class FutureResult {
 public:
  // A result that failed before its task was queued.
  static FutureResult failed(TeralithError error) { return FutureResult(std::move(error)); }
  // A pending result and the promise that answers it.
  static std::pair<FutureResult, Promise<T>> create(std::string failure_text) {
    auto slot = std::make_shared<typename Promise<T>::Slot>();
    return {FutureResult(slot, std::move(failure_text)), Promise<T>(slot)};
  }

  Result<T> wait() && {
    if (error_) return std::unexpected(std::move(*error_));
    std::unique_lock lock(slot_->mutex);
    slot_->cv.wait(lock, [&] { return slot_->done; });
    if (!slot_->value) return std::unexpected(TeralithError::system_error(failure_text_));
    return std::move(*slot_->value);
  }

 private:
  explicit FutureResult(TeralithError error) : error_(std::move(error)) {}
  FutureResult(std::shared_ptr<typename Promise<T>::Slot> slot, std::string text)
      : slot_(std::move(slot)), failure_text_(std::move(text)) {}
  std::optional<TeralithError> error_;
  std::shared_ptr<typename Promise<T>::Slot> slot_;
  std::string failure_text_;
};

}  // namespace teralith
