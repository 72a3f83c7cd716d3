// AVX-512 kernel. Unpacking handles four value indexes (sixteen values) per 512-bit
// register, one index per 128-bit lane, as the AVX2 kernel does with two; the prefix sum
// of sorted blocks carries lane totals across the register with element shifts, so a
// group of sixteen costs about as many shuffles as a group of eight does with AVX2.
// Packing and the width scans reuse the SSE2 templates.
//
// Only this file is compiled for AVX-512 (target pragma, as in the AVX2 kernel), and it
// is used only when the processor reports AVX-512F and AVX-512BW.

#include <cstdint>
#include <utility>

#include "bitpacker4x_kernels.hpp"

#if defined(__x86_64__)

#include <emmintrin.h>
#include <immintrin.h>

// clang ignores GCC's target pragma; its own attribute pragma does the same here.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
// g++ 12's AVX-512 intrinsics pass an undefined register as their pass-through operand,
// which -Wuninitialized (and, at -O1, -Wmaybe-uninitialized) reports at every inlined
// call; nothing here reads it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "bitpacker4x_sse_impl.hpp"

namespace teralith {
namespace {

// Four 128-bit word groups, one per lane, through broadcast loads and blends.
inline __m512i avx512_groups(const std::uint8_t* in, int w0, int w1, int w2, int w3) {
  __m512i v = _mm512_broadcast_i32x4(sse_load(in + 16 * w0));
  v = _mm512_mask_blend_epi32(0x00F0, v, _mm512_broadcast_i32x4(sse_load(in + 16 * w1)));
  v = _mm512_mask_blend_epi32(0x0F00, v, _mm512_broadcast_i32x4(sse_load(in + 16 * w2)));
  return _mm512_mask_blend_epi32(static_cast<__mmask16>(0xF000), v, _mm512_broadcast_i32x4(sse_load(in + 16 * w3)));
}

template <int B, int Q>
BITPACKER_INLINE __m512i avx512_unpack_quad(const std::uint8_t* in) {
  constexpr int b0 = (4 * Q) * B, b1 = (4 * Q + 1) * B, b2 = (4 * Q + 2) * B, b3 = (4 * Q + 3) * B;
  constexpr int s0 = b0 % 32, s1 = b1 % 32, s2 = b2 % 32, s3 = b3 % 32;
  __m512i v = _mm512_srlv_epi32(avx512_groups(in, b0 / 32, b1 / 32, b2 / 32, b3 / 32),
                                _mm512_setr_epi32(s0, s0, s0, s0, s1, s1, s1, s1, s2, s2, s2, s2, s3, s3, s3, s3));
  constexpr bool p0 = s0 + B > 32, p1 = s1 + B > 32, p2 = s2 + B > 32, p3 = s3 + B > 32;
  if constexpr (p0 || p1 || p2 || p3) {
    // A lane that does not straddle reloads its own word and shifts it out entirely.
    constexpr int c0 = p0 ? 32 - s0 : 32, c1 = p1 ? 32 - s1 : 32, c2 = p2 ? 32 - s2 : 32, c3 = p3 ? 32 - s3 : 32;
    v = _mm512_or_si512(
        v, _mm512_sllv_epi32(avx512_groups(in, b0 / 32 + p0, b1 / 32 + p1, b2 / 32 + p2, b3 / 32 + p3),
                             _mm512_setr_epi32(c0, c0, c0, c0, c1, c1, c1, c1, c2, c2, c2, c2, c3, c3, c3, c3)));
  }
  if constexpr (B < 32) v = _mm512_and_si512(v, _mm512_set1_epi32(static_cast<int>((1u << B) - 1)));
  return v;
}

template <int B, class Sink>
BITPACKER_INLINE void avx512_unpack(const std::uint8_t* in, Sink& sink) {
  if constexpr (B == 0) {
    for (int q = 0; q < 8; ++q) sink(q, _mm512_setzero_si512());
  } else {
    [&]<int... Q>(std::integer_sequence<int, Q...>) __attribute__((always_inline)) {
      (sink(Q, avx512_unpack_quad<B, Q>(in)), ...);
    }(std::make_integer_sequence<int, 8>{});
  }
}

struct Avx512StoreSink {
  std::uint32_t* out;
  BITPACKER_INLINE void operator()(int q, __m512i v) const { _mm512_storeu_si512(out + 16 * q, v); }
};

// Running sum of (delta + step) over sixteen values at a time, continuing from `prev` (all
// lanes equal). Sums within each 128-bit lane first, then the lanes' totals are carried
// across with element shifts; only `prev += total` links one group to the next.
struct Avx512PrefixSumSink {
  std::uint32_t* out;
  __m512i prev;
  __m512i step;
  BITPACKER_INLINE void operator()(int q, __m512i d) {
    const __m512i zero = _mm512_setzero_si512();
    d = _mm512_add_epi32(d, step);
    d = _mm512_add_epi32(d, _mm512_bslli_epi128(d, 4));
    d = _mm512_add_epi32(d, _mm512_bslli_epi128(d, 8));
    const __m512i lane_totals = _mm512_shuffle_epi32(d, _MM_PERM_DDDD);
    __m512i upto = _mm512_add_epi32(lane_totals, _mm512_alignr_epi32(lane_totals, zero, 12));
    upto = _mm512_add_epi32(upto, _mm512_alignr_epi32(upto, zero, 8));  // totals of lanes 0..k
    d = _mm512_add_epi32(d, _mm512_alignr_epi32(upto, zero, 12));        // plus lanes before
    _mm512_storeu_si512(out + 16 * q, _mm512_add_epi32(d, prev));
    prev = _mm512_add_epi32(prev, _mm512_shuffle_i32x4(upto, upto, 0xFF));
  }
};

template <int B>
struct Avx512Unpack {
  static void plain(const std::uint8_t* in, std::uint32_t* out) {
    Avx512StoreSink sink{out};
    avx512_unpack<B>(in, sink);
  }
  template <int Step>
  static void delta(std::uint32_t prev, const std::uint8_t* in, std::uint32_t* out) {
    Avx512PrefixSumSink sink{out, _mm512_set1_epi32(static_cast<int>(prev)), _mm512_set1_epi32(Step)};
    avx512_unpack<B>(in, sink);
  }
};

const BitPackerKernelTable& avx512_table() { return SseFamilyKernel<Avx512Unpack>::kTable; }

}  // namespace
}  // namespace teralith

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

namespace teralith {
const BitPackerKernelTable* avx512_bitpacker_kernel() { return &avx512_table(); }
}  // namespace teralith

#else

namespace teralith {
const BitPackerKernelTable* avx512_bitpacker_kernel() { return nullptr; }
}  // namespace teralith

#endif
