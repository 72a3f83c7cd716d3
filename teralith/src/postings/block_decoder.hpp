#pragma once

// Decodes what BlockEncoder writes into a fixed array of 128 values. Slots past the
// output length hold the decoder's fill value (DOC_END for documents, 1 for term
// frequencies), so a partial block can be searched as if it were full.
//
// Every operation takes the bytes that remain of the list and returns how many it
// consumed, or nothing when the bytes are shorter than the data they announce (or a bit
// width is above 32, or a variable-length integer runs past 32 bits): callers report
// that as corruption. Nothing is ever read outside the given bytes.
//
// Thread safety: none; one decoder per reader.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "teralith_bitpacker/bitpacker4x.hpp"

namespace teralith {

class BlockDecoder {
 public:
  explicit BlockDecoder(std::uint32_t fill = 0) { output_.fill(fill); }
  BlockDecoder(BitPacker4x packer, std::uint32_t fill) : packer_(packer) { output_.fill(fill); }

  // Strictly-increasing form (a base of 0 is no base) or, with the flag clear, the
  // increasing form with the base. Output length 128.
  std::optional<std::size_t> unpack_sorted_block(std::span<const std::uint8_t> data,
                                                 std::uint32_t base, std::uint8_t num_bits,
                                                 bool strictly_sorted);
  // Plain values. Output length 128.
  std::optional<std::size_t> unpack_block(std::span<const std::uint8_t> data, std::uint8_t num_bits);
  // Sets every slot to `fill`, then decodes `count` deltas added to a running value that
  // starts at `base`. REQUIRES: count <= 128.
  std::optional<std::size_t> uncompress_vint_sorted(std::span<const std::uint8_t> data,
                                                    std::uint32_t base, std::size_t count,
                                                    std::uint32_t fill) {
    return uncompress_vints(data, base, count, fill);
  }
  // The same without the running sum.
  std::optional<std::size_t> uncompress_vint_unsorted(std::span<const std::uint8_t> data,
                                                      std::size_t count, std::uint32_t fill) {
    return uncompress_vints(data, std::nullopt, count, fill);
  }
  // Decodes values until the bytes end or 128 values are read; output length = that count.
  std::optional<std::size_t> decode_vint_until_end(std::span<const std::uint8_t> data);

  std::span<const std::uint32_t> output_array() const { return {output_.data(), output_len_}; }
  const std::array<std::uint32_t, COMPRESSION_BLOCK_SIZE>& full_output() const { return output_; }
  std::size_t output_len() const { return output_len_; }
  std::uint32_t output(std::size_t i) const { return output_[i]; }
  // Back to the state of a new decoder with this fill value.
  void reset(std::uint32_t fill) {
    output_.fill(fill);
    output_len_ = 0;
  }
  // Adds `delta` to the first `len` slots (term frequencies stored minus one).
  void add_to_all(std::uint32_t delta, std::size_t len);

 private:
  // With a base, each value is added to a running sum that starts there.
  std::optional<std::size_t> uncompress_vints(std::span<const std::uint8_t> data,
                                              std::optional<std::uint32_t> base, std::size_t count,
                                              std::uint32_t fill);

  BitPacker4x packer_;
  std::array<std::uint32_t, COMPRESSION_BLOCK_SIZE> output_;
  std::size_t output_len_ = 0;
};

}  // namespace teralith
