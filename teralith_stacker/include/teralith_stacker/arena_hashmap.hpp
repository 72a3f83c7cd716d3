// ArenaHashMap: a SharedArenaHashMap together with an arena of its own, for a map whose
// entries share their memory with nothing else (the segment writer's term index). Layout
// and probing are those of SharedArenaHashMap.
//
// Thread safety: none; a map belongs to the one indexing worker building its segment.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "teralith_stacker/memory_arena.hpp"
#include "teralith_stacker/shared_arena_hashmap.hpp"

namespace teralith::stacker {

class ArenaHashMap {
 public:
  // A 4-slot table and a one-page arena.
  ArenaHashMap() = default;
  // A table of the largest power of two of slots not above n (1000 gives 512), and a
  // one-page arena. Stops the program with "assertion failed: n > 0" for n = 0.
  static ArenaHashMap with_capacity(size_t n);

  // See SharedArenaHashMap::arena_map_lookup; `update` must not use this map.
  template <class V, class Update>
  V arena_map_lookup(std::span<const uint8_t> key, Update&& update) {
    return map_.arena_map_lookup<V>(key, arena_, std::forward<Update>(update));
  }

  template <class V>
  SharedArenaHashMap::Slot find_or_insert(std::span<const uint8_t> key, const V& initial) {
    return map_.find_or_insert(key, arena_, initial);
  }

  uint32_t hash_and_prefetch(std::span<const uint8_t> key) const { return map_.hash_and_prefetch(key); }
  template <class V>
  [[gnu::always_inline]] SharedArenaHashMap::Slot find_or_insert_hashed(std::span<const uint8_t> key, uint32_t hash, const V& initial) {
    return map_.find_or_insert_hashed(key, hash, arena_, initial);
  }

  bool grows_at_next_lookup() const { return map_.grows_at_next_lookup(); }
  size_t len() const { return map_.len(); }
  bool is_empty() const { return map_.is_empty(); }
  size_t table_len() const { return map_.table_len(); }
  // The table only: 8 bytes per slot; the arena's pages are counted through arena().
  size_t mem_usage() const { return map_.mem_usage(); }
  SharedArenaHashMap::Iter iter() const { return map_.iter(arena_); }

  // Where the keys and values live: values are read and rewritten through it at the Addr
  // that iteration gives.
  const MemoryArena& arena() const { return arena_; }
  MemoryArena& arena() { return arena_; }

 private:
  explicit ArenaHashMap(size_t table_len) : map_(table_len) {}

  SharedArenaHashMap map_;
  MemoryArena arena_;
};

}  // namespace teralith::stacker
