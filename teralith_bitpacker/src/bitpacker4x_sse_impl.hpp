#pragma once

// SSE2 packing templates shared by the SSE2 and AVX2 kernels (the AVX2 translation unit
// includes this after switching its target, so the same code gets VEX encoding there).
// Everything is in an anonymous namespace: each kernel file gets its own copy, compiled
// for its own instruction set, and no copy can be merged with another at link time.
//
// One __m128i holds values 4k..4k+3, i.e. value k of each of the four lanes, so the
// packed words of all lanes are produced together. Every template is unrolled over the
// 32 values of a lane with the bit width as a compile-time constant, so all shift counts
// are immediates.

#include <emmintrin.h>

#include <cstdint>
#include <utility>

#include "bitpacker4x_kernels.hpp"

// The unrolled steps share state (the accumulator, the running sum); only when all of
// them are inlined into one function does that state stay in registers.
#define BITPACKER_INLINE inline __attribute__((always_inline))

namespace teralith {
namespace {

inline __m128i sse_load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void sse_store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

template <int B>
inline __m128i sse_width_mask() {
  return _mm_set1_epi32(B >= 32 ? -1 : static_cast<int>((1u << B) - 1));
}

template <int B, int K, class Src>
BITPACKER_INLINE void sse_pack_step(Src& src, __m128i& acc, std::uint8_t* out) {
  constexpr int shift = (K * B) % 32;
  constexpr int word = (K * B) / 32;
  __m128i v = src(K);
  if constexpr (B < 32) v = _mm_and_si128(v, sse_width_mask<B>());
  if constexpr (shift == 0) {
    acc = v;
  } else {
    acc = _mm_or_si128(acc, _mm_slli_epi32(v, shift));
  }
  if constexpr (shift + B >= 32) {
    sse_store(out + 16 * word, acc);
    if constexpr (shift + B > 32) acc = _mm_srli_epi32(v, 32 - shift);
  }
}

// Src: callable (int k) -> __m128i giving values 4k..4k+3, called for k = 0..31 in order.
template <int B, class Src>
BITPACKER_INLINE void sse_pack(Src src, std::uint8_t* out) {
  if constexpr (B > 0) {
    __m128i acc = _mm_setzero_si128();
    [&]<int... K>(std::integer_sequence<int, K...>) __attribute__((always_inline)) {
      (sse_pack_step<B, K>(src, acc, out), ...);
    }(std::make_integer_sequence<int, 32>{});
  }
}

template <int B, int K, class Sink>
BITPACKER_INLINE void sse_unpack_step(const std::uint8_t* in, __m128i& cur, Sink& sink) {
  constexpr int shift = (K * B) % 32;
  constexpr int word = (K * B) / 32;
  if constexpr (shift == 0) cur = sse_load(in + 16 * word);
  __m128i v = cur;
  if constexpr (shift != 0) v = _mm_srli_epi32(cur, shift);
  if constexpr (shift + B > 32) {
    cur = sse_load(in + 16 * (word + 1));
    v = _mm_or_si128(v, _mm_slli_epi32(cur, 32 - shift));
  }
  if constexpr (B < 32) v = _mm_and_si128(v, sse_width_mask<B>());
  sink(K, v);
}

// Sink: callable (int k, __m128i values) receiving values 4k..4k+3 for k = 0..31 in order.
template <int B, class Sink>
BITPACKER_INLINE void sse_unpack(const std::uint8_t* in, Sink sink) {
  if constexpr (B == 0) {
    for (int k = 0; k < 32; ++k) sink(k, _mm_setzero_si128());
  } else {
    __m128i cur = _mm_setzero_si128();
    [&]<int... K>(std::integer_sequence<int, K...>) __attribute__((always_inline)) {
      (sse_unpack_step<B, K>(in, cur, sink), ...);
    }(std::make_integer_sequence<int, 32>{});
  }
}

struct SsePlainSource {
  const std::uint32_t* in;
  BITPACKER_INLINE __m128i operator()(int k) const { return sse_load(in + 4 * k); }
};

// Strictly-increasing deltas: each value minus its predecessor minus one; the
// predecessor of value 0 is lane 3 of `prev`.
struct SseStrictDeltaSource {
  const std::uint32_t* in;
  __m128i prev;
  BITPACKER_INLINE __m128i operator()(int k) {
    const __m128i v = sse_load(in + 4 * k);
    const __m128i before = _mm_or_si128(_mm_slli_si128(v, 4), _mm_srli_si128(prev, 12));
    prev = v;
    return _mm_sub_epi32(_mm_sub_epi32(v, before), _mm_set1_epi32(1));
  }
};

struct SseStoreSink {
  std::uint32_t* out;
  BITPACKER_INLINE void operator()(int k, __m128i v) const { sse_store(out + 4 * k, v); }
};

// Running sum of (delta + step), continuing from lane 3 of `prev`.
struct SsePrefixSumSink {
  std::uint32_t* out;
  __m128i prev;
  __m128i step;
  BITPACKER_INLINE void operator()(int k, __m128i d) {
    d = _mm_add_epi32(d, step);
    d = _mm_add_epi32(d, _mm_slli_si128(d, 4));
    d = _mm_add_epi32(d, _mm_slli_si128(d, 8));
    d = _mm_add_epi32(d, _mm_shuffle_epi32(prev, 0xFF));
    prev = d;
    sse_store(out + 4 * k, d);
  }
};

inline std::uint32_t sse_horizontal_or(__m128i v) {
  v = _mm_or_si128(v, _mm_srli_si128(v, 8));
  v = _mm_or_si128(v, _mm_srli_si128(v, 4));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
}

template <class Src>
inline std::uint32_t sse_or_all(Src src) {
  __m128i acc = _mm_setzero_si128();
  for (int k = 0; k < 32; ++k) acc = _mm_or_si128(acc, src(k));
  return sse_horizontal_or(acc);
}

inline std::uint32_t sse_or_plain(const std::uint32_t* in) { return sse_or_all(SsePlainSource{in}); }

inline std::uint32_t sse_or_strict_deltas(std::uint32_t prev, const std::uint32_t* in) {
  return sse_or_all(SseStrictDeltaSource{in, _mm_set1_epi32(static_cast<int>(prev))});
}

using PackFn = void (*)(const std::uint32_t*, std::uint8_t*);
using PackStrictFn = void (*)(std::uint32_t, const std::uint32_t*, std::uint8_t*);

template <int B>
void sse_pack_plain_b(const std::uint32_t* in, std::uint8_t* out) {
  sse_pack<B>(SsePlainSource{in}, out);
}

template <int B>
void sse_pack_strict_b(std::uint32_t prev, const std::uint32_t* in, std::uint8_t* out) {
  sse_pack<B>(SseStrictDeltaSource{in, _mm_set1_epi32(static_cast<int>(prev))}, out);
}

struct SsePackTables {
  PackFn plain[33];
  PackStrictFn strict[33];
};

template <int... B>
constexpr SsePackTables make_sse_pack_tables(std::integer_sequence<int, B...>) {
  return SsePackTables{{&sse_pack_plain_b<B>...}, {&sse_pack_strict_b<B>...}};
}

constexpr SsePackTables kSsePack = make_sse_pack_tables(std::make_integer_sequence<int, 33>{});

inline void sse_pack_plain(const std::uint32_t* in, std::uint8_t* out, std::uint8_t b) {
  kSsePack.plain[b](in, out);
}

inline void sse_pack_strict(std::uint32_t prev, const std::uint32_t* in, std::uint8_t* out,
                            std::uint8_t b) {
  kSsePack.strict[b](prev, in, out);
}

using UnpackFn = void (*)(const std::uint8_t*, std::uint32_t*);
using UnpackDeltaFn = void (*)(std::uint32_t, const std::uint8_t*, std::uint32_t*);

struct UnpackTables {
  UnpackFn plain[33];
  UnpackDeltaFn strict[33];
  UnpackDeltaFn sorted[33];
};

template <template <int> class U, int... B>
constexpr UnpackTables make_unpack_tables(std::integer_sequence<int, B...>) {
  return UnpackTables{{&U<B>::plain...}, {&U<B>::template delta<1>...}, {&U<B>::template delta<0>...}};
}

// A kernel whose unpacking comes from the family U (U<B>::plain, and U<B>::delta<Step>
// adding Step to every delta: 1 for strictly increasing values, 0 for increasing ones),
// with the SSE2 packing and width scans.
template <template <int> class U>
struct SseFamilyKernel {
  static constexpr UnpackTables kTables = make_unpack_tables<U>(std::make_integer_sequence<int, 33>{});

  static void unpack(const std::uint8_t* in, std::uint32_t* out, std::uint8_t b) { kTables.plain[b](in, out); }
  static void unpack_strict(std::uint32_t prev, const std::uint8_t* in, std::uint32_t* out, std::uint8_t b) {
    kTables.strict[b](prev, in, out);
  }
  static void unpack_sorted(std::uint32_t prev, const std::uint8_t* in, std::uint32_t* out, std::uint8_t b) {
    kTables.sorted[b](prev, in, out);
  }

  static constexpr BitPackerKernelTable kTable{sse_or_plain,    sse_or_strict_deltas, sse_pack_plain,
                                               sse_pack_strict, unpack,               unpack_strict,
                                               unpack_sorted};
};

}  // namespace
}  // namespace teralith
