#include "teralith_stacker/shared_arena_hashmap.hpp"

#include <algorithm>
#include <bit>
#include <string>

#include "heldbytes/panic.hpp"

namespace teralith::stacker {

SharedArenaHashMap::SharedArenaHashMap(size_t table_len)
    : table_(std::min(table_len, kFirstActiveSlots)), table_len_(table_len), mask_(table_.size() - 1) {
  if (!std::has_single_bit(table_len)) {
    heldbytes::panic("hash table length " + std::to_string(table_len) + " is not a power of two");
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
  // The entries lie in the arena in the order their keys were first met, not in table
  // order: each one is asked for a few taken slots before it is read, so that the waits
  // for them overlap.
  constexpr size_t kAhead = 16;
  while (slot_ < table.size()) {
    if (slot_ + kAhead < table.size()) arena_->prefetch(table[slot_ + kAhead].key_value_addr);
    const KeyValue& kv = table[slot_++];
    if (kv.is_empty()) continue;
    const auto key = stored_key(*arena_, kv.key_value_addr);
    return std::pair{key, kv.key_value_addr.offset(2 + static_cast<uint32_t>(key.size()))};
  }
  return std::nullopt;
}

}  // namespace teralith::stacker
