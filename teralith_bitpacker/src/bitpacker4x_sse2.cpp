// SSE2 kernel: one 128-bit register carries the same value index of all four lanes.

#include "bitpacker4x_kernels.hpp"

#if defined(__x86_64__) || defined(__i386__)

#include "bitpacker4x_sse_impl.hpp"

namespace teralith {
namespace {

template <int B>
struct SseUnpack {
  static void plain(const std::uint8_t* in, std::uint32_t* out) { sse_unpack<B>(in, SseStoreSink{out}); }
  template <int Step>
  static void delta(std::uint32_t prev, const std::uint8_t* in, std::uint32_t* out) {
    sse_unpack<B>(in, SsePrefixSumSink{out, _mm_set1_epi32(static_cast<int>(prev)), _mm_set1_epi32(Step)});
  }
};

}  // namespace

const BitPackerKernelTable* sse2_bitpacker_kernel() { return &SseFamilyKernel<SseUnpack>::kTable; }

}  // namespace teralith

#else

namespace teralith {
const BitPackerKernelTable* sse2_bitpacker_kernel() { return nullptr; }
}  // namespace teralith

#endif
