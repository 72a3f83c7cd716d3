// SSTableWriter: writes a sorted-string table front to back.
//
// Table layout (integers little-endian, offsets from the table's first byte):
//   blocks          one after the other from offset 0
//   end marker      u32 0
//   index           version-3 index; absent when the table has fewer than 2 blocks
//   FST length      u64 F (0 without index)
//   index offset    u64, the end of the end marker
//   number of keys  u64
//   version         u32 3
// Block: u32 L = payload length + 1, u8 flag (0 raw, 1 one zstd frame), payload. The
// payload is the block's values section (value.hpp) then one key delta per key: a byte
// keep | add << 4 when both are below 16, else 0x01, Leb128 keep, Leb128 add; then the
// `add` new bytes. keep counts the bytes shared with the previous key of the block (0 for
// a block's first key). A block closes once its key deltas pass 4,000 bytes; payloads
// above 2,048 bytes are compressed at zstd level 3 when that makes them smaller.
// Index: an FST from each block's bound key (its last key, shortened where the next
// block's first key allows) to the block number, u64 H, H bytes of 36-byte store block
// headers, then the store blocks' packed deviations (block_addr_store.hpp).
//
// Thread safety: one thread at a time.

#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "teralith_common/io_error.hpp"
#include "teralith_common/write.hpp"
#include "teralith_fst/error.hpp"
#include "teralith_sstable/value.hpp"

namespace teralith::sstable {

struct BlockAddr {
  uint64_t start = 0;  // table offset of the block's length field
  uint64_t end = 0;    // exclusive
  uint64_t first_ord = 0;
  friend bool operator==(const BlockAddr&, const BlockAddr&) = default;
};

struct BlockEntry {
  std::vector<uint8_t> bound_key;
  BlockAddr addr;
};

// Writes the version-3 index of `blocks` to `out`; gives F, the FST's byte length (0 and
// nothing written for fewer than 2 blocks).
common::IoResult<uint64_t> serialize_sstable_index(const std::vector<BlockEntry>& blocks, common::Write& out);

// Shortens the last entry's bound key given the next block's first key (see the .cpp).
void shorten_last_block_key_given_next_key(std::vector<BlockEntry>& blocks, std::span<const uint8_t> next);

// An FST error that wraps an I/O error becomes that error; any other becomes kind Other.
common::IoError fst_error_to_io_error(const fst::Error& e);

size_t common_prefix_len(std::span<const uint8_t> a, std::span<const uint8_t> b);

// The untyped part of the writer; SSTableWriter adds the value writer.
class SSTableWriterBase {
 public:
  static constexpr size_t kBlockLenThreshold = 4000;
  static constexpr size_t kCompressionThreshold = 2048;

  // REQUIRES: `destination` outlives the writer.
  explicit SSTableWriterBase(common::Write& destination);

 protected:
  // Checks the order, records the delta. Stops the program on a key that does not
  // strictly increase ("Keys should be increasing. (prev > key)").
  void add_key(std::span<const uint8_t> key);
  bool block_full() const { return block_.size() > kBlockLenThreshold; }
  // Writes the current block with the given values section (nothing when it has no key).
  common::IoResult<void> close_block(std::span<const uint8_t> values);
  common::IoResult<void> finish_table(std::span<const uint8_t> values);

 private:
  common::IoResult<void> emit(std::span<const uint8_t> bytes);
  common::IoResult<void> flush_output();

  common::Write* destination_;
  std::vector<uint8_t> out_buffer_;
  uint64_t out_count_ = 0;
  std::vector<uint8_t> previous_key_;
  std::vector<BlockEntry> blocks_;
  std::vector<uint8_t> block_;    // key deltas of the current block
  std::vector<uint8_t> payload_;  // values then key deltas of a block being written
  std::vector<uint8_t> compressed_;
  uint64_t key_count_ = 0;
  uint64_t first_ord_of_block_ = 0;
};

template <class ValueWriter>
class SSTableWriter : public SSTableWriterBase {
 public:
  using Value = typename ValueWriter::Value;
  using SSTableWriterBase::SSTableWriterBase;

  common::IoResult<void> insert(std::span<const uint8_t> key, const Value& value) {
    add_key(key);
    value_writer_.write(value);
    if (!block_full()) return {};
    return close_block(take_values());
  }
  common::IoResult<void> insert(std::span<const uint8_t> key) { return insert(key, Value{}); }
  // Closes the table. The writer must not be used afterwards.
  common::IoResult<void> finish() { return finish_table(take_values()); }

 private:
  std::span<const uint8_t> take_values() {
    values_.clear();
    value_writer_.serialize_block(values_);
    return values_;
  }

  ValueWriter value_writer_;
  std::vector<uint8_t> values_;
};

}  // namespace teralith::sstable
