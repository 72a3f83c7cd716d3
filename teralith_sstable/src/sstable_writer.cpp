/*
 * Turns ascending keys into a version-3 table. add_key delta-codes a key into the current block,
 * close_block writes that block and records its address and last key, and finish_table adds the
 * end marker, the index and the footer. Block output passes through a buffer while out_count_
 * tracks the offset in the table, buffered bytes included. The index goes straight to the
 * destination, so the buffer must be flushed before it.
 */
#include "teralith_sstable/sstable_writer.hpp"

#include <zstd.h>

#include <string>

#include "block_addr_store.hpp"
#include "heldbytes/panic.hpp"
#include "key_text.hpp"
#include "teralith_common/binary_serializable.hpp"
#include "teralith_common/try.hpp"
#include "teralith_fst/builder.hpp"
#include "teralith_sstable/leb128.hpp"

namespace teralith::sstable {

using common::IoResult;

void RangeValueWriter::write(const common::ByteRange& range) {
  if (boundaries_.empty()) {
    boundaries_.push_back(range.start);
  } else if (boundaries_.back() != range.start) {
    common::panic("assertion failed: the ranges of one block must be contiguous");
  }
  boundaries_.push_back(range.end);
}

void RangeValueWriter::serialize_block(std::vector<uint8_t>& out) {
  Leb128::append(boundaries_.size(), out);
  uint64_t previous = 0;
  for (uint64_t b : boundaries_) {
    Leb128::append(b - previous, out);
    previous = b;
  }
  boundaries_.clear();
}

size_t common_prefix_len(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

namespace {

[[noreturn]] void keys_out_of_order(std::span<const uint8_t> previous, std::span<const uint8_t> key) {
  common::panic("Keys should be increasing. (" + debug_key(previous) + " > " + debug_key(key) + ")");
}

}  // namespace

common::IoError fst_error_to_io_error(const fst::Error& e) {
  if (const common::IoError* io = e.io()) return *io;
  return common::IoError(common::IoErrorKind::Other, e.display());
}

void shorten_last_block_key_given_next_key(std::vector<BlockEntry>& blocks, std::span<const uint8_t> next) {
  if (blocks.empty()) return;
  std::vector<uint8_t>& last = blocks.back().bound_key;
  // previous_key_ is empty at the start of a block, so this is the check that catches a key out of
  // order across a block boundary.
  if (!std::lexicographical_compare(last.begin(), last.end(), next.begin(), next.end())) keys_out_of_order(last, next);
  const size_t c = common_prefix_len(last, next);
  if (c == last.size()) return;
  // Starts after the differing byte: raising that one could make the bound equal to `next`, as
  // with "abcd" before "abd". For "abcdefgh" before "abz", c is 2, so 'd' is raised and the bound
  // becomes "abce". A 0xFF byte can't be raised, so the search moves on.
  for (size_t p = c + 1; p < last.size(); ++p) {
    if (last[p] != 0xFF) {
      ++last[p];
      last.resize(p + 1);
      return;
    }
  }
}

IoResult<uint64_t> serialize_sstable_index(const std::vector<BlockEntry>& blocks, common::Write& out) {
  // Nothing is written for fewer than two blocks; the returned 0 lands in the FST length field and
  // tells the reader to use the single form.
  if (blocks.size() < 2) return 0;
  std::vector<uint8_t> fst_bytes;
  {
    auto builder = fst::FstBuilder::create(std::make_unique<common::VecWriter>(fst_bytes));
    if (!builder) return std::unexpected(fst_error_to_io_error(builder.error()));
    for (size_t i = 0; i < blocks.size(); ++i) {
      if (auto r = builder->insert(blocks[i].bound_key, i); !r) return std::unexpected(fst_error_to_io_error(r.error()));
    }
    if (auto r = builder->finish(); !r) return std::unexpected(fst_error_to_io_error(r.error()));
  }
  FW_TRY(out.write_all(fst_bytes));
  BlockAddrStoreWriter store;
  for (const BlockEntry& b : blocks) store.write_block_meta(b.addr);
  store.flush_block();
  FW_TRY(common::write_le<uint64_t>(store.headers().size(), out));
  FW_TRY(out.write_all(store.headers()));
  FW_TRY(out.write_all(store.packed()));
  return fst_bytes.size();
}

SSTableWriterBase::SSTableWriterBase(common::Write& destination) : destination_(&destination) {
  out_buffer_.reserve(8192);
  previous_key_.reserve(50);
  block_.reserve(8000);
}

void SSTableWriterBase::add_key(std::span<const uint8_t> key) {
  // This is the first key of a new block: the finished block's bound can be shortened now that the
  // key after it is known.
  if (key_count_ == first_ord_of_block_) shorten_last_block_key_given_next_key(blocks_, key);
  const size_t keep = common_prefix_len(previous_key_, key);
  const size_t add = key.size() - keep;
  const bool prefix_of_key = keep == previous_key_.size() && key.size() > keep;
  const bool both_empty = previous_key_.empty() && key.empty();
  const bool greater_byte = keep < previous_key_.size() && keep < key.size() && previous_key_[keep] < key[keep];
  if (!(prefix_of_key || both_empty || greater_byte)) keys_out_of_order(previous_key_, key);
  previous_key_.assign(key.begin(), key.end());
  // The low four bits hold keep and the high four add: keep 2 and add 1 give 0x12. The value 0x01
  // would mean keep 1, add 0, which the order check above rules out, so it is free to mark the
  // long form.
  if (keep < 16 && add < 16) {
    block_.push_back(static_cast<uint8_t>(keep | add << 4));
  } else {
    block_.push_back(0x01);
    Leb128::append(keep, block_);
    Leb128::append(add, block_);
  }
  block_.insert(block_.end(), key.begin() + static_cast<ptrdiff_t>(keep), key.end());
  ++key_count_;
}

IoResult<void> SSTableWriterBase::emit(std::span<const uint8_t> bytes) {
  out_count_ += bytes.size();
  if (out_buffer_.size() + bytes.size() > 8192) {
    FW_TRY(flush_output());
    if (bytes.size() >= 8192) return destination_->write_all(bytes);
  }
  out_buffer_.insert(out_buffer_.end(), bytes.begin(), bytes.end());
  return {};
}

IoResult<void> SSTableWriterBase::flush_output() {
  auto r = destination_->write_all(out_buffer_);
  out_buffer_.clear();
  return r;
}

IoResult<void> SSTableWriterBase::close_block(std::span<const uint8_t> values) {
  if (block_.empty()) return {};
  const uint64_t start = out_count_;
  payload_.assign(values.begin(), values.end());
  payload_.insert(payload_.end(), block_.begin(), block_.end());
  std::span<const uint8_t> stored = payload_;
  uint8_t flag = 0;
  if (payload_.size() > kCompressionThreshold) {
    compressed_.resize(ZSTD_compressBound(payload_.size()));
    const size_t c = ZSTD_compress(compressed_.data(), compressed_.size(), payload_.data(), payload_.size(), 3);
    if (ZSTD_isError(c)) return std::unexpected(common::IoError(common::IoErrorKind::Other, ZSTD_getErrorName(c)));
    if (c < payload_.size()) {
      stored = std::span<const uint8_t>(compressed_.data(), c);
      flag = 1;
    }
  }
  uint8_t head[5];
  // The length counts the flag byte too, so a real block has a length above 0 and can't be
  // mistaken for the end marker.
  const uint32_t len = static_cast<uint32_t>(stored.size() + 1);
  for (int i = 0; i < 4; ++i) head[i] = static_cast<uint8_t>(len >> (8 * i));
  head[4] = flag;
  FW_TRY(emit(head));
  FW_TRY(emit(stored));
  block_.clear();
  blocks_.push_back(BlockEntry{previous_key_, BlockAddr{start, out_count_, first_ord_of_block_}});
  first_ord_of_block_ = key_count_;
  // With no previous key, the next block's first key shares nothing and is stored whole, so a
  // block can be decoded by itself.
  previous_key_.clear();
  return {};
}

IoResult<void> SSTableWriterBase::finish_table(std::span<const uint8_t> values) {
  FW_TRY(close_block(values));
  const uint8_t end_marker[4] = {0, 0, 0, 0};
  FW_TRY(emit(end_marker));
  // Taken after the end marker, so the block section includes it.
  const uint64_t index_offset = out_count_;
  FW_TRY(flush_output());
  const uint64_t fst_len = FW_TRY(serialize_sstable_index(blocks_, *destination_));
  std::vector<uint8_t> tail;
  common::append_le<uint64_t>(fst_len, tail);
  common::append_le<uint64_t>(index_offset, tail);
  common::append_le<uint64_t>(key_count_, tail);
  common::append_le<uint32_t>(3, tail);
  return destination_->write_all(tail);
}

}  // namespace teralith::sstable
