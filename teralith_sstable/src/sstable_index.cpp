/*
 * Loads the block index from its stored forms and tells which block may hold a key or an ordinal.
 * Version 3 searches an FST whose outputs are block numbers and takes the address from a separate
 * store; version 2 binary-searches a list held in memory. The single form gives its one block
 * whatever is asked, so its callers find out by scanning whether the key is there.
 */
#include "sstable_index.hpp"

#include <algorithm>

#include "teralith_common/binary_serializable.hpp"
#include "teralith_common/try.hpp"
#include "teralith_fst/stream.hpp"
#include "teralith_sstable/dictionary.hpp"

namespace teralith::sstable {

common::IoError sstable_corruption() { return common::invalid_data("SSTable corruption"); }

// Layout: FST, 8-byte header length, store headers, packed data. Each length is checked before the
// split that uses it.
common::IoResult<SSTableIndex> SSTableIndex::load_v3(common::HeldBytes bytes, uint64_t fst_len) {
  if (fst_len > bytes.len()) return std::unexpected(sstable_corruption());
  auto [fst_bytes, rest] = bytes.split(fst_len);
  auto map = fst::Map::open(fst_bytes);
  if (!map) return std::unexpected(sstable_corruption());
  if (rest.len() < 8) return std::unexpected(sstable_corruption());
  const uint64_t header_len = common::load_le<uint64_t>(rest.as_span());
  rest.advance(8);
  if (header_len > rest.len() || header_len % kStoreHeaderLen != 0) return std::unexpected(sstable_corruption());
  auto [headers, packed] = rest.split(header_len);
  return SSTableIndex(V3{std::move(*map), BlockAddrStore(headers, packed)});
}

common::IoResult<SSTableIndex> SSTableIndex::load_v2(common::HeldBytes bytes) {
  V2 v2;
  DeltaReader reader(std::move(bytes), ValueKind::BlockIndex);
  while (true) {
    auto more = reader.advance();
    if (!more) return std::unexpected(sstable_corruption());
    if (!*more) break;
    std::span<const uint8_t> key = reader.key();
    // index_values() is a list, and key_index() picks the entry that belongs to the current key.
    // The key bytes are copied out because the entries outlive the reader.
    v2.blocks.push_back(BlockEntry{{key.begin(), key.end()}, reader.index_values()[reader.key_index()]});
  }
  return SSTableIndex(std::move(v2));
}

common::IoResult<std::optional<uint64_t>> SSTableIndex::locate_with_key(std::span<const uint8_t> key) const {
  if (std::holds_alternative<Single>(form_)) return uint64_t{0};
  if (const V2* v2 = std::get_if<V2>(&form_)) {
    auto it = std::partition_point(v2->blocks.begin(), v2->blocks.end(), [&](const BlockEntry& e) {
      return std::lexicographical_compare(e.bound_key.begin(), e.bound_key.end(), key.begin(), key.end());
    });
    if (it == v2->blocks.end()) return std::nullopt;
    return static_cast<uint64_t>(it - v2->blocks.begin());
  }
  const V3& v3 = std::get<V3>(form_);
  // The stream starts at the first bound key at or above `key`, so its first item is the answer,
  // and its output is the block number inserted with it.
  auto stream = fst::FstStream::open(v3.map.as_fst(), fst::Bound::included(key));
  if (!stream) return std::unexpected(sstable_corruption());
  auto item = stream->next();
  if (!item) return std::unexpected(sstable_corruption());
  if (!*item) return std::nullopt;
  return (*item)->output;
}

std::optional<std::pair<uint64_t, BlockAddr>> SSTableIndex::locate_with_ord(uint64_t ord) const {
  if (const Single* s = std::get_if<Single>(&form_)) return std::make_pair(uint64_t{0}, s->addr);
  if (const V2* v2 = std::get_if<V2>(&form_)) {
    // Stops one past the wanted block, hence the step back. With first ordinals 0, 10 and 20,
    // ordinal 15 stops at index 2 and gives block 1.
    auto it = std::partition_point(v2->blocks.begin(), v2->blocks.end(),
                                   [&](const BlockEntry& e) { return e.addr.first_ord <= ord; });
    if (it == v2->blocks.begin()) return std::nullopt;
    --it;
    return std::make_pair(static_cast<uint64_t>(it - v2->blocks.begin()), it->addr);
  }
  return std::get<V3>(form_).store.find_block_for_ord(ord);
}

std::optional<BlockAddr> SSTableIndex::get_block(uint64_t block) const {
  if (const Single* s = std::get_if<Single>(&form_)) return s->addr;
  if (const V2* v2 = std::get_if<V2>(&form_)) {
    if (block >= v2->blocks.size()) return std::nullopt;
    return v2->blocks[block].addr;
  }
  return std::get<V3>(form_).store.block_addr(block);
}

}  // namespace teralith::sstable
