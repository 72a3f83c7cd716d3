/*
 * Collects one term's position gaps into blocks of 128 and keeps bit widths and packed bytes in
 * memory until close_term, because the width count and the widths come before the blocks in the
 * output. Values may arrive split over several write_position_deltas calls. close_term flushes
 * what remains and, once written, empties both buffers for the next term.
 */
#include "positions/position_serializer.hpp"

#include "teralith_common/vint.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

PositionSerializer::PositionSerializer(common::Write& section)
    : writer_(std::make_unique<common::BorrowedWriter>(section)) {
  packed_.reserve(128'000);
}

void PositionSerializer::write_position_deltas(std::span<const uint32_t> deltas) {
  while (!deltas.empty()) {
    const size_t take = std::min(deltas.size(), COMPRESSION_BLOCK_SIZE - block_len_);
    // Most documents bring a few positions: a plain loop beats a call to copy them.
    uint32_t* out = block_.data() + block_len_;
    for (size_t i = 0; i < take; ++i) out[i] = deltas[i];
    block_len_ += take;
    deltas = deltas.subspan(take);
    if (block_len_ == COMPRESSION_BLOCK_SIZE) flush_block();
  }
}

void PositionSerializer::flush_block() {
  if (block_len_ == COMPRESSION_BLOCK_SIZE) {
    const auto packed = encoder_.pack_block(BitPacker4x::Block(block_.data(), COMPRESSION_BLOCK_SIZE), false);
    bit_widths_.push_back(packed.num_bits);
    packed_.insert(packed_.end(), packed.bytes.begin(), packed.bytes.end());
  } else if (block_len_ != 0) {
    // Only close_term gets here, with a term's last values. They add no bit width: 300 values give
    // two widths, two packed blocks and 44 VInts.
    const auto bytes = encoder_.encode_vint_unsorted(std::span<const uint32_t>(block_.data(), block_len_));
    packed_.insert(packed_.end(), bytes.begin(), bytes.end());
  }
  block_len_ = 0;
}

common::IoResult<void> PositionSerializer::close_term() {
  flush_block();
  FW_TRY(common::VInt::serialize(bit_widths_.size(), writer_));
  FW_TRY(writer_.write_all(bit_widths_));
  FW_TRY(writer_.write_all(packed_));
  bit_widths_.clear();
  packed_.clear();
  return {};
}

}  // namespace teralith
