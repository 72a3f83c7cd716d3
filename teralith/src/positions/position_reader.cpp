/*
 * Reads a term's positions by offset from bit-packed blocks, each with a width byte, followed by a
 * tail of variable-length numbers. split checks the bytes and separates widths from packed data
 * for open and reopen. read copies block by block, and load_block keeps the last decoded block so
 * that nearby reads need not decode it again.
 */
#include "positions/position_reader.hpp"

#include <algorithm>
#include <string>

#include "teralith_common/vint.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
namespace {

TeralithError positions_corrupt(const std::string& what) {
  return TeralithError::data_corruption_comment("positions: " + what);
}

}  // namespace

common::IoResult<std::pair<heldbytes::HeldBytes, heldbytes::HeldBytes>> PositionReader::split(
    const heldbytes::HeldBytes& bytes) {
  auto cursor = bytes.as_span();
  auto num_blocks = FW_TRY(common::VInt::deserialize(cursor));
  const uint64_t header = bytes.len() - cursor.size();
  // Each block has one width byte, so this bound keeps cursor[i] inside the data and the
  // subtraction further down from wrapping.
  if (num_blocks > cursor.size()) {
    return std::unexpected(common::invalid_data("positions announce " + std::to_string(num_blocks) +
                                                " blocks but hold " + std::to_string(cursor.size()) + " bytes"));
  }
  // Checking every width here keeps each later skip and unpack inside the bytes.
  uint64_t packed_len = 0;
  for (uint64_t i = 0; i < num_blocks; ++i) {
    const uint8_t w = cursor[i];
    if (w > 32) return std::unexpected(common::invalid_data("positions block bit width " + std::to_string(w)));
    packed_len += 16u * w;
  }
  if (packed_len > cursor.size() - num_blocks) {
    return std::unexpected(common::invalid_data("positions blocks run past the term's bytes"));
  }
  return std::pair(bytes.slice(header, header + num_blocks), bytes.slice(header + num_blocks, bytes.len()));
}

common::IoResult<PositionReader> PositionReader::open(heldbytes::HeldBytes bytes) {
  auto [bit_widths, packed] = FW_TRY(split(bytes));
  return PositionReader(std::move(bit_widths), std::move(packed));
}

common::IoResult<void> PositionReader::reopen(heldbytes::HeldBytes bytes) {
  // split runs before any member changes, so a failed reopen leaves the reader on its old term.
  auto [bit_widths, packed] = FW_TRY(split(bytes));
  bit_widths_ = std::move(bit_widths);
  packed_ = std::move(packed);
  // The decoder's slots need no reset: nothing is read from them before a block loads.
  loaded_block_.reset();
  anchor_block_ = 0;
  anchor_byte_ = 0;
  return {};
}

Result<void> PositionReader::load_block(uint64_t block) {
  if (loaded_block_ == block) return {};
  const uint64_t full_blocks = bit_widths_.len();
  if (block > full_blocks) return std::unexpected(positions_corrupt("read past the term's last position"));
  // Blocks differ in length, so a block starts at the sum of those before it: after widths 3 and
  // 5, block 2 starts at byte 48 + 80 = 128. Going forward adds on from the anchor; going back
  // restarts from 0.
  if (block < anchor_block_) {
    anchor_block_ = 0;
    anchor_byte_ = 0;
  }
  while (anchor_block_ < block) {
    anchor_byte_ += 16u * bit_widths_[anchor_block_];
    ++anchor_block_;
  }
  const auto rest = packed_.as_span().subspan(anchor_byte_);
  // The number just after the last full block stands for the tail.
  const auto consumed = block < full_blocks ? decoder_.unpack_block(rest, bit_widths_[block])
                                            : decoder_.decode_vint_until_end(rest);
  if (!consumed) {
    // A failed decode may have overwritten the slots, so the block held before must not count as
    // loaded.
    loaded_block_.reset();
    return std::unexpected(positions_corrupt("damaged block " + std::to_string(block)));
  }
  loaded_block_ = block;
  return {};
}

Result<void> PositionReader::read(uint64_t offset, std::span<uint32_t> output) {
  size_t done = 0;
  while (done < output.size()) {
    const uint64_t block = offset / COMPRESSION_BLOCK_SIZE;
    FW_TRY(load_block(block));
    const size_t in_block = offset % COMPRESSION_BLOCK_SIZE;
    // The tail can be shorter than a full block. Output may already be partly filled when this
    // error returns.
    if (in_block >= decoder_.output_len()) {
      return std::unexpected(positions_corrupt("read past the term's last position"));
    }
    const size_t take = std::min(decoder_.output_len() - in_block, output.size() - done);
    std::copy_n(decoder_.full_output().begin() + static_cast<long>(in_block), take, output.begin() + static_cast<long>(done));
    done += take;
    offset += take;
  }
  return {};
}

}  // namespace teralith
