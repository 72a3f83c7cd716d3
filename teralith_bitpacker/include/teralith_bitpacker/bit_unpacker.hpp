// BitUnpacker: reads values of one width from a packed run (bit_packer.hpp), by index in
// constant time, in bulk, or as the indexes whose values lie in an interval.
//
// The unpacker never holds the data: every read gets the packed bytes as an argument.
// Reads never touch bytes outside that span: an index whose 8-byte window passes the end
// reads the missing bytes as zero (correct for every index below the number of values
// written, since runs have no padding), and an index whose first byte lies past the end
// reads 0 (only damaged files ask for it; their readers check lengths when opened).
//
// Thread safety: immutable; any number of threads may read through one instance.

#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace teralith::bitpacker {

class BitUnpacker {
 public:
  // REQUIRES: num_bits in 0..=56 or 64 (stops the program otherwise).
  explicit BitUnpacker(uint8_t num_bits);

  uint8_t bit_width() const { return num_bits_; }
  uint64_t mask() const { return mask_; }

  uint64_t get(uint32_t idx, std::span<const uint8_t> data) const {
    const uint64_t addr_in_bits = static_cast<uint64_t>(idx) * num_bits_;
    const uint64_t addr = addr_in_bits >> 3;
    const uint32_t shift = static_cast<uint32_t>(addr_in_bits & 7);
    if (addr + 8 <= data.size()) [[likely]] {
      uint64_t word;
      std::memcpy(&word, data.data() + addr, 8);
      return (word >> shift) & mask_;
    }
    if (num_bits_ == 0) return 0;
    return get_slow_path(addr, shift, data);
  }

  // The read near the end of the data: the bytes from `addr` to the end, zero-extended.
  uint64_t get_slow_path(uint64_t addr, uint32_t shift, std::span<const uint8_t> data) const;

  // out[i] = get(start + i) for every i, decoding runs of 32 values at once where the
  // data allows it. REQUIRES: start + out.size() fits in 32 bits.
  void get_batch(uint32_t start, std::span<uint64_t> out, std::span<const uint8_t> data) const;
  // The same into 32-bit numbers. REQUIRES: width <= 32.
  void get_batch_u32(uint32_t start, std::span<uint32_t> out, std::span<const uint8_t> data) const;

  // Replaces `positions` with the indexes i of [id_start, id_end), ascending, whose value
  // lies in [lo, hi] (both inclusive).
  void get_ids_for_value_range(uint64_t lo, uint64_t hi, uint32_t id_start, uint32_t id_end,
                               std::span<const uint8_t> data, std::vector<uint32_t>& positions) const;

 private:
  uint64_t mask_;
  uint8_t num_bits_;
};

}  // namespace teralith::bitpacker
