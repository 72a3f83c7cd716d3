#pragma once

// Writes the positions of a field's terms into the field's section of the segment's .pos
// composite file. Layout of one term's positions (from its TermInfo positions start):
//
//   VInt       B, the number of full 128-value blocks
//   B bytes    the bit width of each full block
//   ...        the B blocks, each 16 × its width bytes, packed plain (block_encoder.hpp)
//   ...        the remaining 0 to 127 values as VInts (no count: they run to the term's end)
//
// The values are, per document in document order, the first position followed by the
// gap to each further position. A term without positions is the single byte 0x80.
//
// Thread safety: one thread (the one serializing the segment).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "postings/block_encoder.hpp"
#include "teralith_common/counting_writer.hpp"
#include "teralith_common/write.hpp"

namespace teralith {

class PositionSerializer {
 public:
  // REQUIRES: `section` outlives the serializer.
  explicit PositionSerializer(common::Write& section);

  void write_position_deltas(std::span<const uint32_t> deltas);
  // Ends the current term; its positions end at written_bytes() afterwards.
  common::IoResult<void> close_term();
  // Bytes written to the field's section so far.
  uint64_t written_bytes() const { return writer_.written_bytes(); }
  common::IoResult<void> close() { return writer_.flush(); }

 private:
  void flush_block();

  BlockEncoder encoder_;
  common::CountingWriter writer_;
  std::vector<uint8_t> packed_;
  std::array<uint32_t, COMPRESSION_BLOCK_SIZE> block_;
  size_t block_len_ = 0;
  std::vector<uint8_t> bit_widths_;
};

}  // namespace teralith
