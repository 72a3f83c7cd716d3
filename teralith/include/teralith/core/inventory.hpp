// Inventory: a registry of the live objects of one type. Whoever creates such an object
// registers it and receives a TrackedObject; the object counts as live while any copy of
// that handle exists, and list() returns every live object.
//
// The list keeps weak references; when at least half of them are dead (list length >=
// 2 * live count, list not empty) the next operation purges the dead ones, moving the
// last entry into each hole, so registration stays amortised constant time.
//
// Thread safety: track, list and the drop of a last handle are serialised on one mutex;
// the values are immutable and shared freely.

#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace teralith {

template <class T>
class Inventory;

template <class T>
class TrackedObject {
 public:
  const T& operator*() const { return entry_->value; }
  const T* operator->() const { return &entry_->value; }
  const T& value() const { return entry_->value; }
  // The inventory this object is registered in.
  Inventory<T> inventory() const { return Inventory<T>(entry_->shared); }
  // Whether two handles refer to the same registered object.
  bool same_object(const TrackedObject& other) const { return entry_ == other.entry_; }

 private:
  friend class Inventory<T>;
  struct Entry;
  explicit TrackedObject(std::shared_ptr<const Entry> entry) : entry_(std::move(entry)) {}
  std::shared_ptr<const Entry> entry_;
};

template <class T>
class Inventory {
 public:
  Inventory() : shared_(std::make_shared<Shared>()) {}

  TrackedObject<T> track(T value) {
    auto entry = std::make_shared<const typename TrackedObject<T>::Entry>(std::move(value), shared_);
    auto guard = shared_->lock();
    shared_->items.push_back(entry);
    ++shared_->live_count;
    return TrackedObject<T>(std::move(entry));
  }

  std::vector<TrackedObject<T>> list() const {
    std::vector<TrackedObject<T>> out;
    auto guard = shared_->lock();
    for (const auto& weak : shared_->items) {
      if (auto strong = weak.lock()) out.push_back(TrackedObject<T>(std::move(strong)));
    }
    return out;
  }

  size_t live_count() const {
    auto guard = shared_->lock();
    return shared_->live_count;
  }
  // Entries in the list, dead ones not yet purged included (for tests).
  size_t num_entries() const {
    auto guard = shared_->lock();
    return shared_->items.size();
  }

 private:
  friend class TrackedObject<T>;
  struct Shared {
    std::mutex mutex;
    std::vector<std::weak_ptr<const typename TrackedObject<T>::Entry>> items;
    size_t live_count = 0;

    // Locks, then purges dead entries when at least half of the list is dead.
    std::unique_lock<std::mutex> lock() {
      std::unique_lock guard(mutex);
      if (!items.empty() && items.size() >= 2 * live_count) {
        size_t i = 0;
        while (i < items.size()) {
          if (items[i].expired()) {
            items[i] = std::move(items.back());
            items.pop_back();
          } else {
            ++i;
          }
        }
      }
      return guard;
    }
  };
  explicit Inventory(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

template <class T>
struct TrackedObject<T>::Entry {
  Entry(T v, std::shared_ptr<typename Inventory<T>::Shared> s) : value(std::move(v)), shared(std::move(s)) {}
  ~Entry() {
    auto guard = shared->lock();
    --shared->live_count;
  }
  T value;
  std::shared_ptr<typename Inventory<T>::Shared> shared;
};

}  // namespace teralith
