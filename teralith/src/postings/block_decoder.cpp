#include "postings/block_decoder.hpp"

#include <cassert>

namespace teralith {

std::optional<DecodedVInt32> read_vint32(std::span<const std::uint8_t> data) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < data.size() && i < 5; ++i) {
    value |= std::uint64_t(data[i] & 0x7F) << (7 * i);
    if (data[i] & 0x80) {
      if (value > 0xFFFFFFFFu) return std::nullopt;
      return DecodedVInt32{static_cast<std::uint32_t>(value), i + 1};
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> BlockDecoder::unpack_sorted_block(std::span<const std::uint8_t> data,
                                                             std::uint32_t base,
                                                             std::uint8_t num_bits,
                                                             bool strictly_sorted) {
  if (num_bits > 32 || data.size() < 16u * num_bits) return std::nullopt;
  output_len_ = COMPRESSION_BLOCK_SIZE;
  if (strictly_sorted) {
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
  output_len_ = 0;
  std::size_t pos = 0;
  std::uint32_t running = base.value_or(0);
  for (std::size_t i = 0; i < count; ++i) {
    const auto v = read_vint32(data.subspan(pos));
    if (!v) return std::nullopt;
    running = base ? running + v->value : v->value;
    output_[i] = running;
    pos += v->len;
  }
  output_len_ = count;
  return pos;
}

std::optional<std::size_t> BlockDecoder::decode_vint_until_end(std::span<const std::uint8_t> data) {
  output_len_ = 0;
  std::size_t pos = 0;
  while (pos < data.size() && output_len_ < COMPRESSION_BLOCK_SIZE) {
    const auto v = read_vint32(data.subspan(pos));
    if (!v) return std::nullopt;
    output_[output_len_++] = v->value;
    pos += v->len;
  }
  return pos;
}

void BlockDecoder::add_to_all(std::uint32_t delta, std::size_t len) {
  for (std::size_t i = 0; i < len && i < COMPRESSION_BLOCK_SIZE; ++i) output_[i] += delta;
}

}  // namespace teralith
