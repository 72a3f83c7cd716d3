#include "postings/block_encoder.hpp"

#include <algorithm>
#include <cassert>

namespace teralith {
namespace {

std::size_t write_vint32(std::uint32_t v, std::uint8_t* out) {
  std::size_t n = 0;
  while (v >= 0x80) {
    out[n++] = static_cast<std::uint8_t>(v & 0x7F);
    v >>= 7;
  }
  out[n++] = static_cast<std::uint8_t>(v | 0x80);
  return n;
}

}  // namespace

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
  std::size_t len = 0;
  for (std::uint32_t v : values) {
    len += write_vint32(v - base, output_.data() + len);
    base = v;
  }
  return {output_.data(), len};
}

std::span<const std::uint8_t> BlockEncoder::encode_vint_unsorted(std::span<const std::uint32_t> values) {
  assert(values.size() <= COMPRESSION_BLOCK_SIZE);
  values = values.first(std::min(values.size(), COMPRESSION_BLOCK_SIZE));
  std::size_t len = 0;
  for (std::uint32_t v : values) len += write_vint32(v, output_.data() + len);
  return {output_.data(), len};
}

}  // namespace teralith
