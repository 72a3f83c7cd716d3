#pragma once

// DecompressedBlockCache: the most recently used decompressed blocks of one store reader,
// keyed by the block's start offset. Blocks are shared views, so a block handed out stays
// valid after its eviction.
//
// Thread safety: every operation takes the cache's lock for the look-up or insert only.

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "heldbytes/held_bytes.hpp"
#include "teralith/store/store_reader.hpp"

namespace teralith {

class DecompressedBlockCache {
 public:
  explicit DecompressedBlockCache(size_t capacity) : capacity_(capacity) { map_.reserve(capacity); }

  std::optional<heldbytes::HeldBytes> get(uint64_t key);
  // Replaces an entry of the same key; evicts the least recently used when full.
  void put(uint64_t key, heldbytes::HeldBytes block);
  BlockCacheCounters counters() const;

 private:
  using Entry = std::pair<uint64_t, heldbytes::HeldBytes>;
  mutable std::mutex mutex_;
  size_t capacity_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<uint64_t, std::list<Entry>::iterator> map_;
  BlockCacheCounters counters_;
};

}  // namespace teralith
