#pragma once

// Reads one term's positions (position_serializer.hpp gives the layout) by their running
// index among all positions of the term.
//
// Reads are meant for increasing offsets: full blocks are skipped by summing their widths,
// and only a read before the block last loaded starts again from the term's first block.
// Inconsistent data (widths above 32, blocks longer than the bytes, a read past the last
// stored value) gives DataCorruption, never a read outside the term's bytes.
//
// Thread safety: one thread at a time; copies are independent.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "heldbytes/held_bytes.hpp"
#include "postings/block_decoder.hpp"
#include "teralith/error.hpp"
#include "teralith_common/io_error.hpp"

namespace teralith {

class PositionReader {
 public:
  static common::IoResult<PositionReader> open(heldbytes::HeldBytes bytes);
  // Makes this reader what open() would give, keeping its buffer. On failure the reader
  // is left unusable until it is reopened.
  common::IoResult<void> reopen(heldbytes::HeldBytes bytes);

  // Fills `output` with the values of index offset .. offset + output.size() − 1.
  Result<void> read(uint64_t offset, std::span<uint32_t> output);

 private:
  PositionReader(heldbytes::HeldBytes bit_widths, heldbytes::HeldBytes packed)
      : bit_widths_(std::move(bit_widths)), packed_(std::move(packed)) {}
  Result<void> load_block(uint64_t block);
  // The bit widths and the packed blocks, checked against each other.
  static common::IoResult<std::pair<heldbytes::HeldBytes, heldbytes::HeldBytes>> split(const heldbytes::HeldBytes& bytes);

  heldbytes::HeldBytes bit_widths_;
  heldbytes::HeldBytes packed_;
  BlockDecoder decoder_;
  std::optional<uint64_t> loaded_block_;
  // The block the skipping starts from, and where its bytes begin.
  uint64_t anchor_block_ = 0;
  uint64_t anchor_byte_ = 0;
};

}  // namespace teralith
