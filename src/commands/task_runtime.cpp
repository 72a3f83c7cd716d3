/*
 * Hands queued tasks to detached worker threads, adding a thread when too few are idle. One mutex
 * guards the queue and the idle count, and it is released while a task runs.
 */
#include "commands/task_runtime.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace fw::commands {

namespace {

class TaskRuntime {
 public:
  void spawn(std::function<void()> task) {
    std::unique_lock lock(mu_);
    queue_.push_back(std::move(task));
    // The queue already includes the new task. With one idle worker and one task it has yet to
    // pick up, 1 is less than 2, so a thread is started.
    if (idle_ >= queue_.size()) {
      lock.unlock();
      cv_.notify_one();
      return;
    }
    lock.unlock();
    std::thread([this] { work(); }).detach();  // workers live as long as the process
  }

 private:
  void work() {
    pthread_setname_np(pthread_self(), "ferrowood-task");
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      cv_.wait(lock, [this] { return !queue_.empty(); });
      --idle_;
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  size_t idle_ = 0;
};

TaskRuntime& runtime() {
  static auto* r = new TaskRuntime();  // never destroyed: detached workers outlive main
  return *r;
}

}  // namespace

void spawn_task(std::function<void()> task) { runtime().spawn(std::move(task)); }

}  // namespace fw::commands
