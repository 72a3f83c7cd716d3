/*
 * Maps the public calls onto a table of kernel functions picked once, at construction. This layer
 * turns an optional base into the number the kernels expect, derives widths and reports byte
 * counts; the bit work happens in the kernels. Widths are not stored in the packed bytes, so a
 * reader must pass the width and base used for packing.
 */
#include "teralith_bitpacker/bitpacker4x.hpp"

#include <bit>
#include <cassert>

#include "bitpacker4x_kernels.hpp"

namespace teralith {
namespace {

// A missing base makes the first delta the value itself under wrapping arithmetic.
constexpr std::uint32_t kNoBase = 0xFFFFFFFFu;

// Lets the kernels do without a separate case: a first value of 5 gives 5 - 0xFFFFFFFF - 1, which
// wraps to 5.
std::uint32_t prev_of(std::optional<std::uint32_t> base) { return base ? *base : kNoBase; }

// Null means the kernel cannot be used here; the scalar one is always present.
const BitPackerKernelTable* table_for(BitPackerKernel kernel) {
  switch (kernel) {
    case BitPackerKernel::Scalar:
      return &scalar_bitpacker_kernel();
    case BitPackerKernel::Sse2:
      return sse2_bitpacker_kernel();
    case BitPackerKernel::Avx2:
#if defined(__x86_64__)
      // Asked at run time, because executing AVX2 instructions on a processor without them would
      // stop the program.
      if (!__builtin_cpu_supports("avx2")) return nullptr;
#endif
      return avx2_bitpacker_kernel();
  }
  return nullptr;
}

BitPackerKernel best_kernel() {
  if (BitPacker4x::is_supported(BitPackerKernel::Avx2)) return BitPackerKernel::Avx2;
  if (BitPacker4x::is_supported(BitPackerKernel::Sse2)) return BitPackerKernel::Sse2;
  return BitPackerKernel::Scalar;
}

// 0 needs no bits, 5 needs 3.
std::uint8_t width_of(std::uint32_t v) { return static_cast<std::uint8_t>(std::bit_width(v)); }

}  // namespace

bool BitPacker4x::is_supported(BitPackerKernel kernel) { return table_for(kernel) != nullptr; }

BitPacker4x::BitPacker4x() : BitPacker4x(best_kernel()) {}

BitPacker4x::BitPacker4x(BitPackerKernel kernel) : kind_(kernel), table_(table_for(kernel)) {
  assert(table_ != nullptr);
  // Reached when assertions are compiled out: the packer falls back to the scalar kernel, and
  // kernel() then reports Scalar rather than the one requested.
  if (table_ == nullptr) {
    kind_ = BitPackerKernel::Scalar;
    table_ = &scalar_bitpacker_kernel();
  }
}

// The OR of all values has the same top bit as the largest, so no maximum is needed: 4 and 3 give
// 7, which like 4 takes 3 bits.
std::uint8_t BitPacker4x::num_bits(Block values) const { return width_of(table_->or_all(values.data())); }

std::uint8_t BitPacker4x::num_bits_strictly_sorted(std::optional<std::uint32_t> base,
                                                   Block values) const {
  // Consecutive values right after the base have only zero deltas, so their width is 0 and the
  // block takes no bytes.
  return width_of(table_->or_strict_deltas(prev_of(base), values.data()));
}

std::size_t BitPacker4x::compress(Block values, std::uint8_t* out, std::uint8_t num_bits) const {
  assert(num_bits <= 32);
  table_->pack(values.data(), out, num_bits);
  return 16u * num_bits;
}

std::size_t BitPacker4x::compress_strictly_sorted(std::optional<std::uint32_t> base, Block values,
                                                  std::uint8_t* out, std::uint8_t num_bits) const {
  assert(num_bits <= 32);
  table_->pack_strict(prev_of(base), values.data(), out, num_bits);
  return 16u * num_bits;
}

std::size_t BitPacker4x::decompress(const std::uint8_t* in, OutBlock out,
                                    std::uint8_t num_bits) const {
  assert(num_bits <= 32);
  table_->unpack(in, out.data(), num_bits);
  return 16u * num_bits;
}

std::size_t BitPacker4x::decompress_strictly_sorted(std::optional<std::uint32_t> base,
                                                    const std::uint8_t* in, OutBlock out,
                                                    std::uint8_t num_bits) const {
  assert(num_bits <= 32);
  table_->unpack_strict(prev_of(base), in, out.data(), num_bits);
  return 16u * num_bits;
}

std::size_t BitPacker4x::decompress_sorted(std::uint32_t base, const std::uint8_t* in,
                                           OutBlock out, std::uint8_t num_bits) const {
  assert(num_bits <= 32);
  // The base goes in unchanged, without the missing-base substitute: these deltas have no one
  // subtracted, so equal neighbours are allowed and a base of 0 leaves the first value as it is.
  table_->unpack_sorted(base, in, out.data(), num_bits);
  return 16u * num_bits;
}

}  // namespace teralith
