/*
 * Encodes blocks into a single scratch buffer and returns spans over it, so callers copy the bytes
 * out before the next call. The packed forms first find the bit width the block needs, then pack
 * with it, and return it because the decoder has to be given it. The variable-length forms return
 * bytes alone, so a reader needs the value count or the end of the data.
 */
#include "postings/block_encoder.hpp"

#include <algorithm>
#include <cassert>

#include "teralith_common/vint.hpp"

namespace teralith {

BlockEncoder::PackedBlock BlockEncoder::pack_sorted_block(BitPacker4x::Block docs,
                                                          std::uint32_t base) {
  const std::optional<std::uint32_t> b = base == 0 ? std::nullopt : std::optional(base);
  const std::uint8_t bits = packer_.num_bits_strictly_sorted(b, docs);
  const std::size_t len = packer_.compress_strictly_sorted(b, docs, output_.data(), bits);
  return {bits, {output_.data(), len}};
}

BlockEncoder::PackedBlock BlockEncoder::pack_block(BitPacker4x::Block values, bool minus_one) {
  BitPacker4x::Block source = values;
  if (minus_one) {
    // Values must be at least 1, since 0 would wrap to 4294967295 and need all 32 bits.
    // Frequencies 1 and 4 become 0 and 3, which fit two bits instead of three.
    std::transform(values.begin(), values.end(), minus_one_.begin(), [](std::uint32_t v) { return v - 1; });
    source = BitPacker4x::Block(minus_one_);
  }
  const std::uint8_t bits = packer_.num_bits(source);
  const std::size_t len = packer_.compress(source, output_.data(), bits);
  return {bits, {output_.data(), len}};
}

std::span<const std::uint8_t> BlockEncoder::encode_vint_sorted(std::span<const std::uint32_t> values,
                                                               std::uint32_t base) {
  assert(values.size() <= COMPRESSION_BLOCK_SIZE);
  values = values.first(std::min(values.size(), COMPRESSION_BLOCK_SIZE));
  std::uint8_t* end = output_.data();
  for (std::uint32_t v : values) {
    end = common::encode_vint(end, v - base);
    // With base 100, the values 103 and 110 are stored as 3 and 7.
    base = v;
  }
  return {output_.data(), end};
}

std::span<const std::uint8_t> BlockEncoder::encode_vint_unsorted(std::span<const std::uint32_t> values) {
  assert(values.size() <= COMPRESSION_BLOCK_SIZE);
  values = values.first(std::min(values.size(), COMPRESSION_BLOCK_SIZE));
  std::uint8_t* end = output_.data();
  for (std::uint32_t v : values) end = common::encode_vint(end, v);
  return {output_.data(), end};
}

}  // namespace teralith
