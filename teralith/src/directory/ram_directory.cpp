/*
 * Keeps a whole directory in memory: a map from path to immutable bytes, a set of held lock names
 * and a log of events. Writers and lock guards share ownership of this state with the directory,
 * so they may outlive it. Files are replaced whole, never changed in place, so a reader holding
 * the old bytes is not disturbed by a later write or delete. One mutex guards the files, locks and
 * events, while the callback list does its own locking.
 */
#include "teralith/directory/ram_directory.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace teralith {

using common::IoResult;
using Bytes = std::vector<uint8_t>;

// The mutex is not recursive, and publish and record take it themselves, so callers must not hold
// it when they call either one.
struct RamDirectory::State {
  mutable std::mutex mutex;
  std::condition_variable lock_released;
  std::map<std::string, std::shared_ptr<const Bytes>> files;
  std::set<std::string> held_locks;
  std::vector<std::string> events;
  WatchCallbackList callbacks;

  void publish(const std::string& name, Bytes bytes) {
    std::lock_guard lock(mutex);
    // Swaps in a new buffer instead of editing the old one; whoever still holds the previous
    // pointer keeps the previous content.
    files[name] = std::make_shared<const Bytes>(std::move(bytes));
  }
  void record(std::string event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
  }
};

namespace {

// Gathers the file's bytes; flushing publishes them, terminating also records the sync.
class RamWriter final : public common::TerminatingWrite {
 public:
  RamWriter(std::shared_ptr<RamDirectory::State> state, std::string name)
      : state_(std::move(state)), name_(std::move(name)) {}
  IoResult<size_t> write(std::span<const uint8_t> bytes) override {
    // The buffer is never cleared, because each publish replaces the whole file and therefore
    // needs every byte written so far.
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return bytes.size();
  }
  IoResult<void> flush() override;
  IoResult<void> terminate_ref() override;

 private:
  std::shared_ptr<RamDirectory::State> state_;
  std::string name_;
  Bytes data_;
};

// Represents one held lock name; destroying the guard gives the name back and wakes the waiters.
class RamLockGuard final : public DirectoryLock::Guard {
 public:
  RamLockGuard(std::shared_ptr<RamDirectory::State> state, std::string name)
      : state_(std::move(state)), name_(std::move(name)) {}
  ~RamLockGuard() override;

 private:
  std::shared_ptr<RamDirectory::State> state_;
  std::string name_;
};

}  // namespace

IoResult<void> RamWriter::flush() {
  // Passes a copy, so writing can go on afterwards: 3 bytes, a flush, 2 more bytes and another
  // flush leave a file of 5 bytes.
  state_->publish(name_, data_);
  return {};
}

IoResult<void> RamWriter::terminate_ref() {
  state_->publish(name_, data_);
  state_->record("sync " + name_);
  return {};
}

RamLockGuard::~RamLockGuard() {
  {
    // The inner scope releases the mutex before the notification, so woken threads do not run
    // straight into it.
    std::lock_guard lock(state_->mutex);
    state_->held_locks.erase(name_);
  }
  // Waiters for different names share one condition variable, so all are woken and each rechecks
  // its own name.
  state_->lock_released.notify_all();
}

RamDirectory::RamDirectory() : state_(std::make_shared<State>()) {}

std::vector<std::string> RamDirectory::events() const {
  std::lock_guard lock(state_->mutex);
  return state_->events;
}

void RamDirectory::clear_events() const {
  std::lock_guard lock(state_->mutex);
  state_->events.clear();
}

void RamDirectory::overwrite(const std::filesystem::path& path, Bytes bytes) const {
  state_->publish(path.native(), std::move(bytes));
}

std::expected<std::shared_ptr<const common::FileHandle>, OpenReadError> RamDirectory::get_file_handle(
    const std::filesystem::path& path) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->files.find(path.native());
  if (it == state_->files.end()) return std::unexpected(OpenReadError::file_does_not_exist(path));
  // Shares the stored buffer without copying it. The span points into that buffer, which is why
  // the owner travels with it.
  auto owner = it->second;
  return std::make_shared<const common::HeldBytesFile>(heldbytes::HeldBytes(owner, std::span<const uint8_t>(*owner)));
}

std::expected<void, DeleteError> RamDirectory::delete_file(const std::filesystem::path& path) const {
  {
    // The scope must end before record is called, which locks the same mutex. A failed delete
    // leaves no event.
    std::lock_guard lock(state_->mutex);
    if (state_->files.erase(path.native()) == 0) return std::unexpected(DeleteError::file_does_not_exist(path));
  }
  state_->record("delete " + path.native());
  return {};
}

std::expected<bool, OpenReadError> RamDirectory::exists(const std::filesystem::path& path) const {
  std::lock_guard lock(state_->mutex);
  return state_->files.contains(path.native());
}

std::expected<WritePtr, OpenWriteError> RamDirectory::open_write(const std::filesystem::path& path) const {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->files.contains(path.native())) return std::unexpected(OpenWriteError::file_already_exists(path));
    // The empty entry makes the file exist at once, so a second open_write on the path fails even
    // before the first writer flushes.
    state_->files[path.native()] = std::make_shared<const Bytes>();
  }
  return std::make_unique<common::BufWriter>(std::make_unique<RamWriter>(state_, path.native()));
}

std::expected<Bytes, OpenReadError> RamDirectory::atomic_read(const std::filesystem::path& path) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->files.find(path.native());
  if (it == state_->files.end()) return std::unexpected(OpenReadError::file_does_not_exist(path));
  return *it->second;
}

IoResult<void> RamDirectory::atomic_write(const std::filesystem::path& path, std::span<const uint8_t> data) const {
  state_->publish(path.native(), Bytes(data.begin(), data.end()));
  state_->record("atomic_write " + path.native());
  // Only this exact relative path triggers the watchers. The mutex is free by now and the result
  // is not waited on, since the callbacks run on their own thread.
  if (path == "meta.json") (void)state_->callbacks.broadcast();
  return {};
}

IoResult<void> RamDirectory::sync_directory() const {
  state_->record("sync_directory");
  return {};
}

std::expected<DirectoryLock, LockError> RamDirectory::acquire_lock(const Lock& lock) const {
  const std::string name = lock.filepath.native();
  std::unique_lock guard(state_->mutex);
  if (state_->held_locks.contains(name)) {
    if (!lock.is_blocking) return std::unexpected(LockError::lock_busy());
    // Waiting releases the mutex so that a guard can be destroyed meanwhile. The predicate is
    // checked again under the mutex, so of several woken waiters just one takes the name.
    state_->lock_released.wait(guard, [&] { return !state_->held_locks.contains(name); });
  }
  state_->held_locks.insert(name);
  return DirectoryLock(std::make_unique<RamLockGuard>(state_, name));
}

Result<WatchHandle> RamDirectory::watch(WatchCallback callback) const {
  // The list holds the callback weakly, so it is dropped once the returned handle lets go of it.
  return state_->callbacks.subscribe(std::move(callback));
}

}  // namespace teralith
