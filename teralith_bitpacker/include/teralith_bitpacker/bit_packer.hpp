// Fixed-width runs of unsigned 64-bit integers, the storage under every integer array of
// the columnar file (column codecs, the compact space of 128-bit columns, the block
// addresses of sorted-string tables).
//
// Packed layout: value i occupies bits i*w .. (i+1)*w - 1 of a little-endian bit stream
// (bit k of the stream is bit k % 8 of byte k / 8), least significant bit first. A run of
// n values takes exactly ceil(n*w / 8) bytes; nothing follows it (no padding, no length,
// no width: the embedding format stores or recomputes the width).
//
// Widths are 0..56 or 64: a value of width up to 56 starting at any bit of a byte always
// fits one unaligned 8-byte load, and width 64 always starts on a byte boundary.
//
// This is not the four-lane layout of the postings block codec (bitpacker4x.hpp).
//
// Thread safety: a BitPacker belongs to the one writer filling a run.

#pragma once

#include <cstdint>
#include <vector>

#include "teralith_common/io_error.hpp"
#include "teralith_common/write.hpp"

namespace teralith::bitpacker {

// The width needed for the values 0..=n: 0 for 0, the bit length of n below 2^56, else 64.
constexpr uint8_t compute_num_bits(uint64_t n) {
  if (n == 0) return 0;
  const uint8_t len = static_cast<uint8_t>(64 - __builtin_clzll(n));
  return len <= 56 ? len : 64;
}

class BitPacker {
 public:
  BitPacker() = default;

  // Appends one value. REQUIRES: value < 2^num_bits (the packer does not mask it), and the
  // same width for every value of a run.
  common::IoResult<void> write(uint64_t value, uint8_t num_bits, common::Write& sink);
  void write(uint64_t value, uint8_t num_bits, std::vector<uint8_t>& sink);

  // Writes the pending bits as ceil(count / 8) bytes, least significant first, and
  // empties the accumulator; writes nothing when no bit is pending. On a sink error the
  // accumulator is left as it was.
  common::IoResult<void> flush(common::Write& sink);
  void flush(std::vector<uint8_t>& sink);
  common::IoResult<void> close(common::Write& sink) { return flush(sink); }
  void close(std::vector<uint8_t>& sink) { flush(sink); }

 private:
  // Adds the value to the accumulator; true when a full 8-byte word is ready in `word`.
  bool push(uint64_t value, uint8_t num_bits, uint64_t& word);

  uint64_t mini_buffer_ = 0;
  uint8_t written_bits_ = 0;
};

}  // namespace teralith::bitpacker
