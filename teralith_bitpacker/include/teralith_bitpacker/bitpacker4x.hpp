#pragma once

// Four-lane bit packing of blocks of 128 unsigned 32-bit integers.
//
// Byte layout of one packed block of bit width b (0 to 32), 16 × b bytes:
//   The 128 values are dealt to four lanes: lane j (0..3) holds values 4k + j, k = 0..31.
//   Each lane is a little-endian bit stream, value k at bits k·b .. k·b + b − 1, cut into
//   b 32-bit words. The output is b groups of 16 bytes; group w holds word w of lanes
//   0, 1, 2 and 3, each a little-endian u32. Width 0 takes no bytes.
//
// Delta forms applied before packing (wrapping u32 arithmetic):
//   plain:              the values themselves;
//   strictly increasing d[0] = v[0] − base − 1 (or v[0] without a base),
//                       d[i] = v[i] − v[i−1] − 1;
//   increasing (read)   d[0] = v[0] − base, d[i] = v[i] − v[i−1].
//
// Three kernels produce identical bytes: a portable scalar one, SSE2, and AVX2 (chosen at
// run time when the processor has it). The default constructor picks the fastest one.
//
// Thread safety: a BitPacker4x holds only a pointer to an immutable kernel table; any
// number of threads may use one at once.
//
// Buffers: `compress*` write exactly 16 × num_bits bytes; `decompress*` read exactly
// 16 × num_bits bytes. Callers must check that many bytes exist; nothing here does.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace teralith {

inline constexpr std::size_t COMPRESSION_BLOCK_SIZE = 128;

enum class BitPackerKernel { Scalar, Sse2, Avx2 };

struct BitPackerKernelTable;

class BitPacker4x {
 public:
  static constexpr std::size_t BLOCK_LEN = COMPRESSION_BLOCK_SIZE;
  using Block = std::span<const std::uint32_t, BLOCK_LEN>;
  using OutBlock = std::span<std::uint32_t, BLOCK_LEN>;

  // The fastest kernel this processor supports.
  BitPacker4x();
  // REQUIRES: is_supported(kernel).
  explicit BitPacker4x(BitPackerKernel kernel);

  static bool is_supported(BitPackerKernel kernel);
  BitPackerKernel kernel() const { return kind_; }

  // Number of significant bits of the largest value (0 when all are 0).
  std::uint8_t num_bits(Block values) const;
  // Bit width of the strictly-increasing deltas. REQUIRES: values strictly increase
  // (and, with a base, values[0] > base).
  std::uint8_t num_bits_strictly_sorted(std::optional<std::uint32_t> base, Block values) const;

  // Each returns the number of bytes written, 16 × num_bits. REQUIRES: num_bits <= 32 and
  // out has room for 16 × num_bits bytes. Bits above num_bits of a value are dropped.
  std::size_t compress(Block values, std::uint8_t* out, std::uint8_t num_bits) const;
  std::size_t compress_strictly_sorted(std::optional<std::uint32_t> base, Block values,
                                       std::uint8_t* out, std::uint8_t num_bits) const;

  // Each returns the number of bytes read, 16 × num_bits. REQUIRES: num_bits <= 32 and
  // 16 × num_bits readable bytes at in.
  std::size_t decompress(const std::uint8_t* in, OutBlock out, std::uint8_t num_bits) const;
  std::size_t decompress_strictly_sorted(std::optional<std::uint32_t> base, const std::uint8_t* in,
                                         OutBlock out, std::uint8_t num_bits) const;
  std::size_t decompress_sorted(std::uint32_t base, const std::uint8_t* in, OutBlock out,
                                std::uint8_t num_bits) const;

 private:
  BitPackerKernel kind_;
  const BitPackerKernelTable* table_;
};

}  // namespace teralith
