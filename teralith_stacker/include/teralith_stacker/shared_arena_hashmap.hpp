// SharedArenaHashMap: an open-addressing hash map from byte keys to fixed-size records,
// whose entries live in a MemoryArena that the caller passes to every operation, so that
// several maps can share one arena.
//
// Entry layout in the arena, at the entry's Addr (unaligned):
//   0      u16 LE   key length n (keys are cut to their first 65,535 bytes)
//   2      n bytes  key
//   2 + n  the value record, sizeof(V) bytes, copied as it is in memory
//
// Table: a power-of-two array of 8-byte slots (entry Addr, u32 key hash), empty slots
// holding the null Addr and hash 0. A key of hash h is probed from slot (h + 1) & mask,
// one slot at a time. A large table (the term index's is sized once for the whole
// segment) is only allocated kFirstActiveSlots slots at first: a segment of a few
// documents, which the wiki commits after every page save, must not pay for filling and
// scanning megabytes, and the few thousand terms of a small segment share cache lines.
// Before each lookup the allocated slots double when at least half of them are taken, and
// once the table's whole length is in use the table itself doubles; so a key is always
// placed among slots at most half full and probing ends. The table's length and memory
// figure are those it was sized to, whatever is allocated yet, so that a segment flushes
// at the same point. Growing moves slots by their stored hash and never reads a key; a
// large table is allocated in 2 MiB pages (see huge_pages.hpp), since each doubling takes
// fresh memory.
//
// Thread safety: none; a map belongs to the one indexing worker building its segment.

#pragma once

#include <algorithm>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "teralith_stacker/addr.hpp"
#include "teralith_stacker/huge_pages.hpp"
#include "teralith_stacker/memory_arena.hpp"
#include "teralith_stacker/murmurhash2.hpp"

namespace teralith::stacker {

class SharedArenaHashMap {
 public:
  static constexpr size_t kMaxKeyLen = 65535;
  static constexpr size_t kFirstActiveSlots = 4096;

  // A 4-slot table.
  SharedArenaHashMap() : SharedArenaHashMap(4) {}
  // REQUIRES: table_len is a power of two.
  explicit SharedArenaHashMap(size_t table_len);

  // Finds `key` (cut to its first 65,535 bytes) or inserts it, and stores as its value
  // what `update` returns when given the stored value, or no value for a new key; returns
  // that value. `update` may allocate in `arena` but must not use this map.
  template <class V, class Update>
  V arena_map_lookup(std::span<const uint8_t> key, MemoryArena& arena, Update&& update) {
    static_assert(std::is_trivially_copyable_v<V>);
    const Located at = locate(key, arena);
    if (at.probe.found) {
      const Addr value_addr = value_addr_of(at.probe.slot, at.key);
      const V value = update(std::optional<V>(arena.read<V>(value_addr)));
      arena.write(value_addr, value);
      return value;
    }
    const V value = update(std::optional<V>());
    arena.write(insert_at(at.probe.slot, at.key, at.hash, sizeof(V), arena), value);
    return value;
  }

  // Where a key's value lives, and whether the key was just inserted.
  struct Slot {
    Addr value_addr;
    bool inserted;
  };
  // Finds `key` (cut as above) or inserts it with `initial` as its value, and gives the
  // value's Addr: the caller updates the value in place, without copying it out and back.
  template <class V>
  Slot find_or_insert(std::span<const uint8_t> key, MemoryArena& arena, const V& initial) {
    return find_or_insert_hashed(key, key_hash(cut(key)), arena, initial);
  }

  // The hash of `key` (cut as above), to give to find_or_insert_hashed; the slot where
  // the key's probe starts is fetched into the cache meanwhile, so that work done between
  // the two calls hides most of the wait for it in a large table.
  uint32_t hash_and_prefetch(std::span<const uint8_t> key) const {
    const uint32_t hash = key_hash(cut(key));
    __builtin_prefetch(&table_[(hash + 1) & mask_]);
    return hash;
  }
  // find_or_insert of a key whose hash_and_prefetch was `hash`.
  template <class V>
  [[gnu::always_inline]] Slot find_or_insert_hashed(std::span<const uint8_t> key, uint32_t hash, MemoryArena& arena, const V& initial) {
    static_assert(std::is_trivially_copyable_v<V>);
    const Located at = locate_hashed(cut(key), hash, arena);
    if (at.probe.found) return {value_addr_of(at.probe.slot, at.key), false};
    const Addr value_addr = insert_at(at.probe.slot, at.key, at.hash, sizeof(V), arena);
    arena.write(value_addr, initial);
    return {value_addr, true};
  }

  // Whether the next lookup grows the table first. A caller that keeps the value Addr of a
  // key and updates it without a lookup asks this, so that the table still grows at the
  // same point of a run of lookups and inserts.
  bool grows_at_next_lookup() const { return mask_ + 1 <= 2 * len_; }

  // Number of keys.
  size_t len() const { return len_; }
  bool is_empty() const { return len_ == 0; }
  size_t table_len() const { return table_len_; }
  // The table only: 8 bytes per slot (the arena is counted by its owner).
  size_t mem_usage() const { return table_len_ * sizeof(KeyValue); }

  // The entries in table order (not insertion order): each key's bytes, which stay valid
  // while the arena lives, and the Addr of its value.
  class Iter {
   public:
    std::optional<std::pair<std::span<const uint8_t>, Addr>> next();

   private:
    friend class SharedArenaHashMap;
    Iter(const SharedArenaHashMap& map, const MemoryArena& arena) : map_(&map), arena_(&arena) {}
    const SharedArenaHashMap* map_;
    const MemoryArena* arena_;
    size_t slot_ = 0;
  };
  // REQUIRES: `arena` is the one the map was filled with, and the map is not changed
  // while the iterator is used.
  Iter iter(const MemoryArena& arena) const { return Iter(*this, arena); }

 private:
  struct KeyValue {
    Addr key_value_addr;  // null: empty slot
    uint32_t hash = 0;
    bool is_empty() const { return key_value_addr.is_null(); }
  };
  static_assert(sizeof(KeyValue) == 8);
  struct Probe {
    size_t slot;
    bool found;
  };

  // The first step of every lookup: the table grown if need be, the key cut, hashed and
  // probed for.
  struct Located {
    std::span<const uint8_t> key;
    uint32_t hash;
    Probe probe;
  };
  Located locate(std::span<const uint8_t> key, const MemoryArena& arena) {
    key = cut(key);
    return locate_hashed(key, key_hash(key), arena);
  }
  // REQUIRES: `key` is cut and `hash` is its hash.
  [[gnu::always_inline]] Located locate_hashed(std::span<const uint8_t> key, uint32_t hash, const MemoryArena& arena) {
    if (grows_at_next_lookup()) grow();
    return {key, hash, find(key, hash, arena)};
  }
  static std::span<const uint8_t> cut(std::span<const uint8_t> key) { return key.first(std::min(key.size(), kMaxKeyLen)); }
  Addr value_addr_of(size_t slot, std::span<const uint8_t> key) const {
    return table_[slot].key_value_addr.offset(2 + static_cast<uint32_t>(key.size()));
  }
  static uint32_t key_hash(std::span<const uint8_t> key) { return arena_key_hash(key); }
  // The slot holding `key`, or the empty slot where it belongs. Inline with the key
  // comparison, as every token indexed probes the term index.
  [[gnu::always_inline]] Probe find(std::span<const uint8_t> key, uint32_t hash, const MemoryArena& arena) const {
    size_t slot = hash;
    while (true) {
      slot = (slot + 1) & mask_;
      const KeyValue& kv = table_[slot];
      if (kv.is_empty()) return {slot, false};
      // Integers first: the key is read from the arena only when the hashes agree.
      if (kv.hash == hash && same_bytes(stored_key(arena, kv.key_value_addr), key)) return {slot, true};
    }
  }
  static std::span<const uint8_t> stored_key(const MemoryArena& arena, Addr entry) {
    const auto len = arena.read<uint16_t>(entry);
    return arena.slice(entry.offset(2), len);
  }
  // Terms are mostly a few bytes: compared with overlapping word loads, not a library call.
  [[gnu::always_inline]] static bool same_bytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    auto load8 = [](const uint8_t* p) { uint64_t v; std::memcpy(&v, p, 8); return v; };
    auto load4 = [](const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; };
    if (n > 16) return std::memcmp(a.data(), b.data(), n) == 0;
    if (n >= 8) {
      return load8(a.data()) == load8(b.data()) && load8(a.data() + n - 8) == load8(b.data() + n - 8);
    }
    if (n >= 4) {
      return load4(a.data()) == load4(b.data()) && load4(a.data() + n - 4) == load4(b.data() + n - 4);
    }
    for (size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  // Writes a new entry's key into the arena and takes `slot`; returns the value's Addr.
  Addr insert_at(size_t slot, std::span<const uint8_t> key, uint32_t hash, size_t value_size, MemoryArena& arena);
  void grow();
  // Places an occupied slot by its stored hash.
  void place(const KeyValue& kv);

  // The allocated slots, table_len_ of them or fewer.
  std::vector<KeyValue, HugePageAllocator<KeyValue>> table_;
  size_t table_len_;
  // table_.size() − 1.
  size_t mask_;
  size_t len_ = 0;
};

}  // namespace teralith::stacker
