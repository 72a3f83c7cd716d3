#pragma once

// The per-instruction-set implementations behind BitPacker4x. Every kernel produces the
// same bytes; see bitpacker4x.hpp for the layout.
//
// `prev` is the value before the block: for the strictly-increasing form a missing base
// is passed as 0xFFFFFFFF, which makes d[0] = v[0] under wrapping arithmetic.

#include <cstdint>

namespace teralith {

struct BitPackerKernelTable {
  std::uint32_t (*or_all)(const std::uint32_t* in);
  std::uint32_t (*or_strict_deltas)(std::uint32_t prev, const std::uint32_t* in);
  void (*pack)(const std::uint32_t* in, std::uint8_t* out, std::uint8_t num_bits);
  void (*pack_strict)(std::uint32_t prev, const std::uint32_t* in, std::uint8_t* out,
                      std::uint8_t num_bits);
  void (*unpack)(const std::uint8_t* in, std::uint32_t* out, std::uint8_t num_bits);
  void (*unpack_strict)(std::uint32_t prev, const std::uint8_t* in, std::uint32_t* out,
                        std::uint8_t num_bits);
  void (*unpack_sorted)(std::uint32_t prev, const std::uint8_t* in, std::uint32_t* out,
                        std::uint8_t num_bits);
};

const BitPackerKernelTable& scalar_bitpacker_kernel();
// Null where the instruction set is not compiled in (non-x86 builds).
const BitPackerKernelTable* sse2_bitpacker_kernel();
const BitPackerKernelTable* avx2_bitpacker_kernel();

}  // namespace teralith
