/*
 * Runs posted jobs one at a time, in order, on a thread that the first post starts; the destructor
 * drains the queue before joining.
 */
#include "plugins/worker.hpp"

#include <pthread.h>

namespace fw::plugins {

Worker::~Worker() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void Worker::post(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  cv_.notify_one();
}

void Worker::run() {
  pthread_setname_np(pthread_self(), name_.c_str());
  for (;;) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, and nothing left to answer
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // Unlocked first, so a running job does not block post().
    lock.unlock();
    job();
  }
}

}  // namespace fw::plugins
