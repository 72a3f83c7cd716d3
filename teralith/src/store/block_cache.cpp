/*
 * Pairs a recency list that holds the blocks with a map from key to list node; both change
 * together under one lock.
 */
#include "store/block_cache.hpp"

namespace teralith {

std::optional<heldbytes::HeldBytes> DecompressedBlockCache::get(uint64_t key) {
  std::lock_guard lock(mutex_);
  auto it = map_.find(key);
  if (it == map_.end()) {
    ++counters_.misses;
    return std::nullopt;
  }
  ++counters_.hits;
  // Splicing relinks the node without moving it, so the iterator in map_ stays valid.
  order_.splice(order_.begin(), order_, it->second);
  return it->second->second;
}

void DecompressedBlockCache::put(uint64_t key, heldbytes::HeldBytes block) {
  std::lock_guard lock(mutex_);
  if (auto it = map_.find(key); it != map_.end()) {
    it->second->second = std::move(block);
    order_.splice(order_.begin(), order_, it->second);
    return;
  }
  if (map_.size() >= capacity_ && !order_.empty()) {
    // Goes first, because the key is read from the node that pop_back destroys.
    map_.erase(order_.back().first);
    order_.pop_back();
  }
  order_.emplace_front(key, std::move(block));
  map_[key] = order_.begin();
}

BlockCacheCounters DecompressedBlockCache::counters() const {
  std::lock_guard lock(mutex_);
  return counters_;
}

}  // namespace teralith
