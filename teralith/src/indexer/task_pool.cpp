/*
 * Runs queued tasks on a fixed number of threads. push appends to a queue under the state's mutex,
 * and work, the loop of each thread, takes from its front. stop sets stopping, after which push
 * refuses and the threads end once the queue is empty.
 */
#include "indexer/task_pool.hpp"

#include <system_error>

#include "teralith/directory/watch.hpp"

namespace teralith {

namespace {

std::string thread_name(const std::string& pattern, size_t index) {
  const size_t at = pattern.find("{}");
  if (at == std::string::npos) return pattern;
  return pattern.substr(0, at) + std::to_string(index) + pattern.substr(at + 2);
}

}  // namespace

Result<std::unique_ptr<TaskPool>> TaskPool::start(size_t num_threads, const std::string& name,
                                                  const std::string& failure_text) {
  std::unique_ptr<TaskPool> pool(new TaskPool());
  try {
    for (size_t i = 0; i < num_threads; ++i) {
      // The thread holds the state, not the pool, so it can go on after one of its own tasks has
      // released the pool.
      pool->threads_.emplace_back([state = pool->state_, n = thread_name(name, i)] {
        set_current_thread_name(n);
        work(state);
      });
    }
  } catch (const std::system_error&) {
    pool->shutdown(false);
    return std::unexpected(TeralithError::system_error(failure_text));
  }
  return pool;
}

TaskPool::~TaskPool() {
  stop(true);
  for (auto& t : threads_) {
    if (!t.joinable()) continue;
    // A thread cannot join itself, so it is detached and later leaves work through its own share
    // of the state.
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else {
      t.join();
    }
  }
}

bool TaskPool::push(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return false;
    state_->queue.push_back(std::move(task));
  }
  state_->wake.notify_one();
  return true;
}

void TaskPool::stop(bool run_queued) {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    if (!run_queued) dropped.swap(state_->queue);
  }
  state_->wake.notify_all();
  // Dropped tasks are released outside the lock: releasing one may answer a FutureResult.
  dropped.clear();
}

void TaskPool::shutdown(bool run_queued) {
  stop(run_queued);
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void TaskPool::work(const std::shared_ptr<State>& state) {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(state->mutex);
      state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
      // An empty queue after the wait means stopping is set; while tasks remain, a stopping pool
      // still runs them.
      if (state->queue.empty()) return;
      task = std::move(state->queue.front());
      state->queue.pop_front();
    }
    // Runs without the lock, so a task may push. An exception leaving a task would end the
    // process.
    task();
  }
}

}  // namespace teralith
