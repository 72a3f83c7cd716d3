/*
 * Runs batches of tasks on a fixed pool of threads that share one locked queue. An executor holds
 * the pool by shared pointer; run_scope queues a batch, blocks until each task has ended and
 * reports which ones succeeded.
 */
#include "teralith/core/executor.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "teralith/directory/watch.hpp"

namespace teralith {

// A fixed set of named workers taking tasks from one queue.
class ThreadPool {
 public:
  ThreadPool() = default;
  ~ThreadPool() {
    {
      std::lock_guard lock(mutex_);
      // Set under the lock so that a worker cannot test the flag, miss the wake-up and then sleep
      // forever.
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void start(size_t n, const std::string& prefix) {
    for (size_t i = 0; i < n; ++i) {
      threads_.emplace_back([this, name = prefix + std::to_string(i)] {
        set_current_thread_name(name);
        work();
      });
    }
  }

  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
    }
    wake_.notify_one();
  }

 private:
  void work() {
    while (true) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // An empty queue here means the pool is stopping. Tasks still queued at that point are run
        // first.
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      // Run without the lock, so other workers can take tasks meanwhile.
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

Result<Executor> Executor::multi_thread(size_t num_threads, const std::string& prefix) {
  auto pool = std::make_shared<ThreadPool>();
  try {
    pool->start(num_threads, prefix);
  } catch (const std::system_error& e) {
    // Threads started before the failure are stopped and joined when the pool is released.
    return std::unexpected(TeralithError::system_error(e.what()));
  }
  Executor executor;
  executor.pool_ = std::move(pool);
  return executor;
}

// Returns task indices in order of completion, leaving out tasks that threw. If task 1 of three
// throws and 2 ends before 0, the result is {2, 0}.
std::vector<size_t> Executor::run_scope(std::vector<std::function<void()>> tasks) const {
  std::mutex mutex;
  std::condition_variable done;
  size_t remaining = tasks.size();
  std::vector<size_t> arrival;
  for (size_t i = 0; i < tasks.size(); ++i) {
    pool_->push([&, i, task = std::move(tasks[i])] {
      bool delivered = true;
      try {
        task();
      } catch (...) {
        delivered = false;  // the map reports the missing result
      }
      std::lock_guard lock(mutex);
      if (delivered) arrival.push_back(i);
      // Notifies while holding the lock: the waiter owns these locals and could otherwise destroy
      // them before the call finishes.
      if (--remaining == 0) done.notify_all();
    });
  }
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return remaining == 0; });
  return arrival;
}

}  // namespace teralith
