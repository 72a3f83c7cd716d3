// AVX2 kernel. Unpacking handles two value indexes (eight values) per 256-bit register:
// each half loads the word group its value starts in and shifts by its own count with
// the variable shifts, and a shift by 32 yields zero, so values that do not straddle two
// words need no special case. Packing and the width scans reuse the SSE2 templates,
// compiled here with VEX encoding.
//
// Only this file is compiled for AVX2 (through the target pragma below, not a global
// flag) and it is called only when the processor reports AVX2, so the program still
// runs on any x86-64. All standard headers are included before the pragma so that no
// inline library function gets an AVX2 body that the linker could pick for other code.

#include <cstdint>
#include <utility>

#include "bitpacker4x_kernels.hpp"

#if defined(__x86_64__)

#include <emmintrin.h>
#include <immintrin.h>

// clang ignores GCC's target pragma; its own attribute pragma does the same here.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "bitpacker4x_sse_impl.hpp"

namespace teralith {
namespace {

// Two 128-bit word groups, one per half. Broadcast loads and a blend keep this off the
// shuffle port, which the prefix sums of sorted blocks need.
inline __m256i avx_groups(const std::uint8_t* in, int low_word, int high_word) {
  const __m256i low = _mm256_broadcastsi128_si256(sse_load(in + 16 * low_word));
  const __m256i high = _mm256_broadcastsi128_si256(sse_load(in + 16 * high_word));
  return _mm256_blend_epi32(low, high, 0xF0);
}

// Values 8p..8p+7: value index 2p in the low half, 2p + 1 in the high half.
template <int B, int P>
BITPACKER_INLINE __m256i avx_unpack_pair(const std::uint8_t* in) {
  constexpr int bit0 = 2 * P * B, bit1 = (2 * P + 1) * B;
  constexpr int w0 = bit0 / 32, s0 = bit0 % 32;
  constexpr int w1 = bit1 / 32, s1 = bit1 % 32;
  __m256i v = _mm256_srlv_epi32(avx_groups(in, w0, w1), _mm256_setr_epi32(s0, s0, s0, s0, s1, s1, s1, s1));
  constexpr bool spill0 = s0 + B > 32, spill1 = s1 + B > 32;
  if constexpr (spill0 || spill1) {
    // A half that does not straddle reloads its own word and shifts it out entirely.
    constexpr int n0 = spill0 ? w0 + 1 : w0, c0 = spill0 ? 32 - s0 : 32;
    constexpr int n1 = spill1 ? w1 + 1 : w1, c1 = spill1 ? 32 - s1 : 32;
    v = _mm256_or_si256(v, _mm256_sllv_epi32(avx_groups(in, n0, n1),
                                             _mm256_setr_epi32(c0, c0, c0, c0, c1, c1, c1, c1)));
  }
  if constexpr (B < 32) v = _mm256_and_si256(v, _mm256_set1_epi32(static_cast<int>((1u << B) - 1)));
  return v;
}

template <int B, class Sink>
BITPACKER_INLINE void avx_unpack(const std::uint8_t* in, Sink& sink) {
  if constexpr (B == 0) {
    for (int p = 0; p < 16; ++p) sink(p, _mm256_setzero_si256());
  } else {
    [&]<int... P>(std::integer_sequence<int, P...>) __attribute__((always_inline)) {
      (sink(P, avx_unpack_pair<B, P>(in)), ...);
    }(std::make_integer_sequence<int, 16>{});
  }
}

struct AvxStoreSink {
  std::uint32_t* out;
  BITPACKER_INLINE void operator()(int p, __m256i v) const {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * p), v);
  }
};

// Running sum of (delta + step) over eight values at a time, continuing from `prev`
// (all lanes equal). The sum within the group and the group's total depend only on the
// group's own deltas; the running total carried from group to group takes one add, so
// groups overlap instead of waiting on each other's permutes.
struct AvxPrefixSumSink {
  std::uint32_t* out;
  __m256i prev;
  __m256i step;
  BITPACKER_INLINE void operator()(int p, __m256i d) {
    d = _mm256_add_epi32(d, step);
    d = _mm256_add_epi32(d, _mm256_slli_si256(d, 4));
    d = _mm256_add_epi32(d, _mm256_slli_si256(d, 8));
    const __m256i low_total = _mm256_permutevar8x32_epi32(d, _mm256_set1_epi32(3));
    d = _mm256_add_epi32(d, _mm256_blend_epi32(_mm256_setzero_si256(), low_total, 0xF0));
    const __m256i total = _mm256_permutevar8x32_epi32(d, _mm256_set1_epi32(7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * p), _mm256_add_epi32(d, prev));
    prev = _mm256_add_epi32(prev, total);
  }
};

template <int B>
struct AvxUnpack {
  static void plain(const std::uint8_t* in, std::uint32_t* out) {
    AvxStoreSink sink{out};
    avx_unpack<B>(in, sink);
  }
  template <int Step>
  static void delta(std::uint32_t prev, const std::uint8_t* in, std::uint32_t* out) {
    AvxPrefixSumSink sink{out, _mm256_set1_epi32(static_cast<int>(prev)), _mm256_set1_epi32(Step)};
    avx_unpack<B>(in, sink);
  }
};

const BitPackerKernelTable& avx2_table() { return SseFamilyKernel<AvxUnpack>::kTable; }

}  // namespace
}  // namespace teralith

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace teralith {
const BitPackerKernelTable* avx2_bitpacker_kernel() { return &avx2_table(); }
}  // namespace teralith

#else

namespace teralith {
const BitPackerKernelTable* avx2_bitpacker_kernel() { return nullptr; }
}  // namespace teralith

#endif
