#include "positions/position_serializer.hpp"

#include "teralith_common/vint.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

PositionSerializer::PositionSerializer(common::Write& section)
    : writer_(std::make_unique<common::BorrowedWriter>(section)) {
  packed_.reserve(128'000);
  block_.reserve(COMPRESSION_BLOCK_SIZE);
}

void PositionSerializer::write_position_deltas(std::span<const uint32_t> deltas) {
  while (!deltas.empty()) {
    const size_t take = std::min(deltas.size(), COMPRESSION_BLOCK_SIZE - block_.size());
    block_.insert(block_.end(), deltas.begin(), deltas.begin() + static_cast<long>(take));
    deltas = deltas.subspan(take);
    if (block_.size() == COMPRESSION_BLOCK_SIZE) flush_block();
  }
}

void PositionSerializer::flush_block() {
  if (block_.size() == COMPRESSION_BLOCK_SIZE) {
    const auto packed = encoder_.pack_block(BitPacker4x::Block(block_.data(), COMPRESSION_BLOCK_SIZE), false);
    bit_widths_.push_back(packed.num_bits);
    packed_.insert(packed_.end(), packed.bytes.begin(), packed.bytes.end());
  } else if (!block_.empty()) {
    const auto bytes = encoder_.encode_vint_unsorted(block_);
    packed_.insert(packed_.end(), bytes.begin(), bytes.end());
  }
  block_.clear();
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
