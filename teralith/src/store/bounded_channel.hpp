#pragma once

// BoundedChannel: a queue between one sending and one receiving thread whose send waits
// while `capacity` messages are queued.
//
// Thread safety: every operation may be called from either side.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace teralith {

template <class T>
class BoundedChannel {
 public:
  explicit BoundedChannel(size_t capacity) : capacity_(capacity) {}

  // Waits for room; false (message dropped) once the receiver has gone.
  bool send(T message) {
    std::unique_lock lock(mutex_);
    not_full_.wait(lock, [&] { return queue_.size() < capacity_ || receiver_gone_; });
    if (receiver_gone_) return false;
    queue_.push_back(std::move(message));
    not_empty_.notify_one();
    return true;
  }

  // The next message; none once the sender has closed (or abandoned) and the queue is
  // empty.
  std::optional<T> recv() {
    std::unique_lock lock(mutex_);
    not_empty_.wait(lock, [&] { return !queue_.empty() || sender_closed_; });
    if (queue_.empty()) return std::nullopt;
    T message = std::move(queue_.front());
    queue_.pop_front();
    not_full_.notify_one();
    return message;
  }

  // No more messages will come; what is queued is still delivered.
  void close_sender() {
    std::lock_guard lock(mutex_);
    sender_closed_ = true;
    not_empty_.notify_all();
  }
  // The sender gives up: queued messages are dropped.
  void abandon() {
    std::lock_guard lock(mutex_);
    sender_closed_ = true;
    abandoned_ = true;
    queue_.clear();
    not_empty_.notify_all();
  }
  bool abandoned() const {
    std::lock_guard lock(mutex_);
    return abandoned_;
  }
  // The receiver has ended: senders fail from now on.
  void close_receiver() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    not_full_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable not_full_;
  std::condition_variable not_empty_;
  std::deque<T> queue_;
  size_t capacity_;
  bool sender_closed_ = false;
  bool abandoned_ = false;
  bool receiver_gone_ = false;
};

}  // namespace teralith
