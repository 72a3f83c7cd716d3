#pragma once

// TaskPool: a fixed set of named threads taking tasks from one first-in-first-out queue.
// With one thread, tasks run one at a time in the order they were queued.
//
// shutdown() ends the pool from outside: the running tasks finish, queued ones run or
// are dropped as asked, and every thread is joined. A pool released without shutdown
// ends its threads the same way (running queued tasks), except that a pool released
// from one of its own threads lets that thread end on its own.
//
// Thread safety: push and shutdown may be called from any thread; shutdown must not be
// called from the pool's own threads.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "teralith/error.hpp"

namespace teralith {

class TaskPool {
 public:
  // Threads named `name` (with `numbered`, `name` holds "{}", replaced by 0, 1, …).
  // SystemError `failure_text` when a thread cannot start.
  static Result<std::unique_ptr<TaskPool>> start(size_t num_threads, const std::string& name,
                                                 const std::string& failure_text);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // False (the task is dropped) once the pool was shut down.
  bool push(std::function<void()> task);
  void shutdown(bool run_queued);

 private:
  // Shared with the threads, so that a thread outliving its pool still has it.
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
  };
  TaskPool() : state_(std::make_shared<State>()) {}
  static void work(const std::shared_ptr<State>& state);
  void stop(bool run_queued);

  std::shared_ptr<State> state_;
  std::vector<std::thread> threads_;
};

}  // namespace teralith
