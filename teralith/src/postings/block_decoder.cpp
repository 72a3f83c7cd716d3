/*
 * Decodes packed or variable-length blocks into one array of 128 slots and returns the bytes
 * consumed, which is how a caller finds the frequencies behind the documents. The packer receives
 * a bare pointer without a length, so width and size are checked before each call to it. Every
 * decode replaces the previous values, and output_len_ tells how many slots are valid.
 */
#include "postings/block_decoder.hpp"

#include <cassert>

#include "teralith_common/vint.hpp"

namespace teralith {

std::optional<std::size_t> BlockDecoder::unpack_sorted_block(std::span<const std::uint8_t> data,
                                                             std::uint32_t base,
                                                             std::uint8_t num_bits,
                                                             bool strictly_sorted) {
  // 128 values of b bits take 16 × b bytes: width 5 needs 80.
  if (num_bits > 32 || data.size() < 16u * num_bits) return std::nullopt;
  output_len_ = COMPRESSION_BLOCK_SIZE;
  if (strictly_sorted) {
    // Must match BlockEncoder::pack_sorted_block. Document 0 is not strictly above a base of 0, so
    // a first block has to go without one.
    const std::optional<std::uint32_t> b = base == 0 ? std::nullopt : std::optional(base);
    return packer_.decompress_strictly_sorted(b, data.data(), output_, num_bits);
  }
  return packer_.decompress_sorted(base, data.data(), output_, num_bits);
}

std::optional<std::size_t> BlockDecoder::unpack_block(std::span<const std::uint8_t> data,
                                                      std::uint8_t num_bits) {
  if (num_bits > 32 || data.size() < 16u * num_bits) return std::nullopt;
  output_len_ = COMPRESSION_BLOCK_SIZE;
  return packer_.decompress(data.data(), output_, num_bits);
}

std::optional<std::size_t> BlockDecoder::uncompress_vints(std::span<const uint8_t> data, std::optional<uint32_t> base,
                                                          std::size_t count, std::uint32_t fill) {
  assert(count <= COMPRESSION_BLOCK_SIZE);
  if (count > COMPRESSION_BLOCK_SIZE) return std::nullopt;
  output_.fill(fill);
  // Stays 0 when a value fails to decode, so a failed call leaves output_array() empty.
  output_len_ = 0;
  const std::uint8_t* p = data.data();
  const std::uint8_t* const end = p + data.size();
  std::uint32_t running = base.value_or(0);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t v = 0;
    p = common::decode_vint32(p, end, &v);
    if (p == nullptr) return std::nullopt;
    // Base 10 with deltas 3 and 4 gives 13 and 17; without a base the values stay 3 and 4.
    running = base ? running + v : v;
    output_[i] = running;
  }
  output_len_ = count;
  return static_cast<std::size_t>(p - data.data());
}

std::optional<std::size_t> BlockDecoder::decode_vint_until_end(std::span<const std::uint8_t> data) {
  // Nothing is filled here: slots past the output length keep older values.
  output_len_ = 0;
  const std::uint8_t* p = data.data();
  const std::uint8_t* const end = p + data.size();
  while (p != end && output_len_ < COMPRESSION_BLOCK_SIZE) {
    p = common::decode_vint32(p, end, &output_[output_len_]);
    if (p == nullptr) return std::nullopt;
    ++output_len_;
  }
  return static_cast<std::size_t>(p - data.data());
}

void BlockDecoder::add_to_all(std::uint32_t delta, std::size_t len) {
  for (std::size_t i = 0; i < len && i < COMPRESSION_BLOCK_SIZE; ++i) output_[i] += delta;
}

}  // namespace teralith
