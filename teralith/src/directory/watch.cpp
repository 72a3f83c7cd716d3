#include "teralith/directory/watch.hpp"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "heldbytes/panic.hpp"
#include "teralith/directory/footer.hpp"
#include "teralith_common/debug_text.hpp"
#include "teralith_common/io_error.hpp"
#include "teralith_common/log.hpp"
#include "utf8/utf8.hpp"

namespace teralith {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(500);
constexpr const char* kCallbackFailure = "One of the callback panicked.";
constexpr std::string_view kFileWatcherLog = "teralith::directory::mmap_directory::file_watcher";
constexpr std::string_view kWatchRouterLog = "teralith::directory::watch_event_router";

enum WatcherState : int { kNotStarted = 0, kRunning = 1, kStopped = 2 };

}  // namespace

void set_current_thread_name(std::string_view name) {
  char buf[16] = {};
  name.copy(buf, 15);
  pthread_setname_np(pthread_self(), buf);
}

Result<void> BroadcastResult::wait() {
  try {
    done_.get();
    return {};
  } catch (...) {
    // The promise was dropped unfulfilled: a callback failed or the thread never ran.
    return std::unexpected(TeralithError::system_error(kCallbackFailure));
  }
}

WatchHandle WatchCallbackList::subscribe(WatchCallback callback) {
  auto holder = std::make_shared<const WatchCallback>(std::move(callback));
  std::lock_guard lock(mutex_);
  callbacks_.push_back(holder);
  return WatchHandle(std::move(holder));
}

size_t WatchCallbackList::num_entries() const {
  std::lock_guard lock(mutex_);
  return callbacks_.size();
}

BroadcastResult WatchCallbackList::broadcast() {
  std::vector<std::shared_ptr<const WatchCallback>> run;
  {
    std::lock_guard lock(mutex_);
    size_t i = 0;
    while (i < callbacks_.size()) {
      if (auto cb = callbacks_[i].lock()) {
        run.push_back(std::move(cb));
        ++i;
      } else {
        callbacks_[i] = std::move(callbacks_.back());
        callbacks_.pop_back();
      }
    }
  }
  std::promise<void> promise;
  BroadcastResult result(promise.get_future());
  if (run.empty()) {
    promise.set_value();
    return result;
  }
  try {
    std::thread([run = std::move(run), promise = std::move(promise)]() mutable {
      set_current_thread_name("watch-callbacks");
      try {
        for (const auto& cb : run) (*cb)();
      } catch (...) {
        // Release the callbacks before the waiter learns of the failure; the promise then
        // dies unfulfilled, which the waiter sees as the failure.
        run.clear();
        return;
      }
      run.clear();
      promise.set_value();
    }).detach();
  } catch (const std::system_error& e) {
    // Could not start the thread: the promise went with the lambda, so waiting fails.
    common::log_error(kWatchRouterLog, [&] {
      return "Failed to spawn thread to call watch callbacks. Cause: " +
             common::IoError::from_errno(e.code().value()).debug();
    });
  }
  return result;
}

std::optional<uint32_t> meta_file_checksum(const std::filesystem::path& path) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Only an open failure is reported: a missing meta file means the index folder went
    // away, while lines that cannot be read only delay the next reload.
    const int code = errno;
    common::log_warn(kFileWatcherLog, [&] {
      return "Failed to open meta file " + common::debug_path(path) + ": " + common::IoError::from_errno(code).debug();
    });
    return std::nullopt;
  }
  uint32_t crc = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!utf8::is_valid(line)) return std::nullopt;
    crc = crc32_update(crc, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
  }
  if (in.bad()) return std::nullopt;
  return crc;
}

struct FileWatcher::Shared {
  std::filesystem::path path;
  WatchCallbackList callbacks;
  std::atomic<int> state{kNotStarted};
};

namespace {

// One cycle every 500 ms until the watcher is stopped; the first readable content counts
// as a change.
void run_watcher(FileWatcher::Shared& shared) {
  set_current_thread_name("thread-teralith-meta-file-watcher");
  std::optional<uint32_t> last;
  while (shared.state.load() == kRunning) {
    auto checksum = meta_file_checksum(shared.path);
    if (checksum && checksum != last) {
      common::log_info(kFileWatcherLog,
                       [&] { return "Meta file " + common::debug_path(shared.path) + " was modified"; });
      last = checksum;
      (void)shared.callbacks.broadcast().wait();
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace

FileWatcher::FileWatcher(std::filesystem::path path) : shared_(std::make_shared<Shared>()) {
  shared_->path = std::move(path);
}

FileWatcher::~FileWatcher() { shared_->state.store(kStopped); }

WatchHandle FileWatcher::watch(WatchCallback callback) {
  WatchHandle handle = shared_->callbacks.subscribe(std::move(callback));
  int expected = kNotStarted;
  if (shared_->state.compare_exchange_strong(expected, kRunning)) {
    try {
      std::thread([shared = shared_] { run_watcher(*shared); }).detach();
    } catch (const std::system_error&) {
      heldbytes::panic("Failed to spawn meta file watcher thread");
    }
  }
  return handle;
}

}  // namespace teralith
