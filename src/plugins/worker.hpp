// One thread of a plugin's own that runs its jobs in order, off the window's loop. The thread
// starts with the first job; the worker finishes the queued jobs and joins it when it goes,
// so no job outlives the plugin that posted it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace fw::plugins {

class Worker {
 public:
  // `name`: the thread's name as the system shows it (at most 15 bytes).
  explicit Worker(std::string name) : name_(std::move(name)) {}
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void post(std::function<void()> job);

 private:
  void run();

  std::string name_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace fw::plugins
