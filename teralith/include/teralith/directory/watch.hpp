// Watch callbacks: functions run whenever the meta file of an index changes.
//
// A WatchCallbackList holds its callbacks weakly: a callback stays subscribed exactly as
// long as the WatchHandle returned by subscribe is alive. broadcast() runs the live
// callbacks on a short-lived "watch-callbacks" thread, in list order, and returns at once;
// the returned BroadcastResult can be waited on. A callback that throws ends that
// broadcast: the callbacks after it are skipped and waiting gives SystemError
// "One of the callback panicked.".
//
// Thread safety: every operation may be called from any thread; callbacks run without the
// list lock held, so a callback may subscribe further callbacks.

#pragma once

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "teralith/error.hpp"

namespace teralith {

using WatchCallback = std::function<void()>;

// Owns one subscribed callback; destroying it unsubscribes.
class WatchHandle {
 public:
  WatchHandle() = default;
  explicit WatchHandle(std::shared_ptr<const WatchCallback> callback) : callback_(std::move(callback)) {}
  bool is_empty() const { return callback_ == nullptr; }

 private:
  std::shared_ptr<const WatchCallback> callback_;
};

// The outcome of one broadcast, delivered once.
class BroadcastResult {
 public:
  explicit BroadcastResult(std::future<void> done) : done_(std::move(done)) {}
  // Success once every callback ran; SystemError "One of the callback panicked." when a
  // callback failed or the callbacks' thread could not start.
  Result<void> wait();

 private:
  std::future<void> done_;
};

class WatchCallbackList {
 public:
  WatchHandle subscribe(WatchCallback callback);
  // Drops dead entries, then runs the live callbacks on a "watch-callbacks" thread.
  BroadcastResult broadcast();
  // Number of entries, dead ones not yet dropped included.
  size_t num_entries() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<const WatchCallback>> callbacks_;
};

// Polls one meta file every 500 ms from a "thread-teralith-meta-file-watcher" thread
// started by the first subscription, and broadcasts when the CRC-32 of its lines changes
// (the first readable content counts as a change). The thread ends within one polling
// period after the watcher is destroyed.
class FileWatcher {
 public:
  explicit FileWatcher(std::filesystem::path path);
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  WatchHandle watch(WatchCallback callback);

  struct Shared;  // shared with the polling thread; defined by the implementation

 private:
  std::shared_ptr<Shared> shared_;
};

// The CRC-32 of the file's lines without their terminators ("\n" or "\r\n"), or none when
// the file cannot be read or is not UTF-8. A file that cannot be opened is also reported
// as a warning.
std::optional<uint32_t> meta_file_checksum(const std::filesystem::path& path);

// Names the calling thread (cut to the 15 bytes Linux keeps).
void set_current_thread_name(std::string_view name);

}  // namespace teralith
