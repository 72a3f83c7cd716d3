#include "teralith_stacker/shared_arena_hashmap.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "heldbytes/panic.hpp"
#include "murmurhash2.hpp"

namespace teralith::stacker {
namespace {

std::span<const uint8_t> stored_key(const MemoryArena& arena, Addr entry) {
  const auto len = arena.read<uint16_t>(entry);
  return arena.slice(entry.offset(2), len);
}

// Terms are mostly a few bytes: compared with overlapping word loads, not a library call.
bool same_bytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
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

}  // namespace

SharedArenaHashMap::SharedArenaHashMap(size_t table_len)
    : table_(std::min(table_len, kFirstActiveSlots)), table_len_(table_len), mask_(table_.size() - 1) {
  if (!std::has_single_bit(table_len)) {
    heldbytes::panic("hash table length " + std::to_string(table_len) + " is not a power of two");
  }
}

uint32_t SharedArenaHashMap::key_hash(std::span<const uint8_t> key) { return arena_key_hash(key); }

SharedArenaHashMap::Probe SharedArenaHashMap::find(std::span<const uint8_t> key, uint32_t hash,
                                                   const MemoryArena& arena) const {
  size_t slot = hash;
  while (true) {
    slot = (slot + 1) & mask_;
    const KeyValue& kv = table_[slot];
    if (kv.is_empty()) return {slot, false};
    // Integers first: the key is read from the arena only when the hashes agree.
    if (kv.hash == hash && same_bytes(stored_key(arena, kv.key_value_addr), key)) return {slot, true};
  }
}

Addr SharedArenaHashMap::insert_at(size_t slot, std::span<const uint8_t> key, uint32_t hash, size_t value_size,
                                   MemoryArena& arena) {
  const Addr entry = arena.allocate_space(2 + key.size() + value_size);
  arena.write(entry, static_cast<uint16_t>(key.size()));
  arena.write_bytes(entry.offset(2), key);
  table_[slot] = KeyValue{entry, hash};
  ++len_;
  return entry.offset(2 + static_cast<uint32_t>(key.size()));
}

void SharedArenaHashMap::place(const KeyValue& kv) {
  size_t slot = kv.hash;
  do {
    slot = (slot + 1) & mask_;
  } while (!table_[slot].is_empty());
  table_[slot] = kv;
}

void SharedArenaHashMap::grow() {
  size_t new_size = 2 * table_.size();
  if (table_.size() == table_len_) {
    table_len_ = new_size < 10 ? 8 : new_size;
    new_size = table_len_;
  }
  auto old = std::exchange(table_, decltype(table_)(new_size));
  mask_ = new_size - 1;
  for (const KeyValue& kv : old) {
    if (!kv.is_empty()) place(kv);
  }
}

std::optional<std::pair<std::span<const uint8_t>, Addr>> SharedArenaHashMap::Iter::next() {
  const auto& table = map_->table_;
  while (slot_ < table.size()) {
    const KeyValue& kv = table[slot_++];
    if (kv.is_empty()) continue;
    const auto key = stored_key(*arena_, kv.key_value_addr);
    return std::pair{key, kv.key_value_addr.offset(2 + static_cast<uint32_t>(key.size()))};
  }
  return std::nullopt;
}

}  // namespace teralith::stacker
