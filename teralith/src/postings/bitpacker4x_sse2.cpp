// SSE2 kernel: one 128-bit register carries the same value index of all four lanes.

#include "postings/bitpacker4x_kernels.hpp"

#if defined(__x86_64__) || defined(__i386__)

#include "postings/bitpacker4x_sse_impl.hpp"

namespace teralith {
namespace {

using UnpackFn = void (*)(const std::uint8_t*, std::uint32_t*);
using UnpackDeltaFn = void (*)(std::uint32_t, const std::uint8_t*, std::uint32_t*);

template <int B>
void unpack_plain_b(const std::uint8_t* in, std::uint32_t* out) {
  sse_unpack<B>(in, SseStoreSink{out});
}

template <int B, int Step>
void unpack_delta_b(std::uint32_t prev, const std::uint8_t* in, std::uint32_t* out) {
  // prev and Step are copied to all four lanes. Step is 1 in the strict table and 0 in the sorted
  // one, the sole difference between the two.
  sse_unpack<B>(in, SsePrefixSumSink{out, _mm_set1_epi32(static_cast<int>(prev)),
                                     _mm_set1_epi32(Step)});
}

// Indexed by bit width; 33 entries, since 0 and 32 are both valid widths.
struct UnpackTables {
  UnpackFn plain[33];
  UnpackDeltaFn strict[33];
  UnpackDeltaFn sorted[33];
};

template <int... B>
constexpr UnpackTables make_unpack_tables(std::integer_sequence<int, B...>) {
  // B expands in the order 0 to 32, so entry b is the kernel for width b.
  return UnpackTables{{&unpack_plain_b<B>...}, {&unpack_delta_b<B, 1>...}, {&unpack_delta_b<B, 0>...}};
}

constexpr UnpackTables kUnpack = make_unpack_tables(std::make_integer_sequence<int, 33>{});

// REQUIRES: b <= 32, as the table index is not checked here. BlockDecoder refuses larger widths
// before it calls the packer.
void unpack(const std::uint8_t* in, std::uint32_t* out, std::uint8_t b) { kUnpack.plain[b](in, out); }

void unpack_strict(std::uint32_t prev, const std::uint8_t* in, std::uint32_t* out, std::uint8_t b) {
  kUnpack.strict[b](prev, in, out);
}

void unpack_sorted(std::uint32_t prev, const std::uint8_t* in, std::uint32_t* out, std::uint8_t b) {
  kUnpack.sorted[b](prev, in, out);
}

// The entries are positional. unpack_strict and unpack_sorted have the same signature, so swapping
// them would still compile but decode wrong values.
constexpr BitPackerKernelTable kSse2{sse_or_plain,    sse_or_strict_deltas, sse_pack_plain,
                                     sse_pack_strict, unpack,               unpack_strict,
                                     unpack_sorted};

}  // namespace

const BitPackerKernelTable* sse2_bitpacker_kernel() { return &kSse2; }

}  // namespace teralith

#else

namespace teralith {
const BitPackerKernelTable* sse2_bitpacker_kernel() { return nullptr; }
}  // namespace teralith

#endif
