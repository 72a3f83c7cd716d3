#pragma once

// Encodes the blocks of posting and position lists: full blocks of 128 values with the
// four-lane bit packer (16 × bit width bytes), partial blocks of 1 to 127 values as
// variable-length integers (7 bits per byte, low group first, high bit set on the last
// byte: 300 is 0x2C 0x82).
//
// Thread safety: none; one encoder per writer. Every call overwrites the bytes returned
// by the previous one (they live in the encoder's 640-byte scratch buffer).

#include <array>
#include <cstdint>
#include <span>

#include "teralith_bitpacker/bitpacker4x.hpp"

namespace teralith {

class BlockEncoder {
 public:
  // Worst case: 128 values of five bytes each.
  static constexpr std::size_t SCRATCH_LEN = 128 * 5;

  struct PackedBlock {
    std::uint8_t num_bits;
    std::span<const std::uint8_t> bytes;
  };

  BlockEncoder() = default;
  explicit BlockEncoder(BitPacker4x packer) : packer_(packer) {}

  // Strictly-increasing deltas of 128 document numbers against `base` (a base of 0 is no
  // base, so the first document is stored as it is).
  PackedBlock pack_sorted_block(BitPacker4x::Block docs, std::uint32_t base);
  // Plain values; with `minus_one` each value is decreased by 1 first (term frequencies).
  PackedBlock pack_block(BitPacker4x::Block values, bool minus_one);
  // Each value minus its predecessor (the base for the first). REQUIRES: values.size() <= 128.
  std::span<const std::uint8_t> encode_vint_sorted(std::span<const std::uint32_t> values,
                                                   std::uint32_t base);
  // Each value unchanged. REQUIRES: values.size() <= 128.
  std::span<const std::uint8_t> encode_vint_unsorted(std::span<const std::uint32_t> values);

 private:
  BitPacker4x packer_;
  std::array<std::uint8_t, SCRATCH_LEN> output_{};
  std::array<std::uint32_t, COMPRESSION_BLOCK_SIZE> minus_one_{};
};

}  // namespace teralith
