// Decoding speed of the postings block codec: integers decoded per second for each
// kernel, at several bit widths, next to a plain memcpy of the same packed bytes.
//
//   teralith_bench_block_codec [--benchmark_filter=...]
//
// The "ints/s" counter is the figure to compare; for memcpy it counts the integers that
// the copied bytes hold.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "teralith_bitpacker/bitpacker4x.hpp"

namespace teralith {
namespace {

// Kept small so that the loops below time decoding rather than main memory. With 128 integers in a
// block, one pass over the data yields 1024 * 128 = 131072 integers.
constexpr std::size_t kBlocks = 1024;  // 128 Ki integers per iteration, L2-resident

struct PackedData {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> last_docs;  // the document before each block (its base)
  std::vector<std::uint8_t> widths;      // bit width of each block, as skip entries keep it
};

// Builds the packed input outside the timed loops. The seed is fixed and packing uses the scalar
// kernel whatever kernel is measured, so runs with the same width and order decode identical bytes
// and their rates can be compared.
PackedData make_packed(int width, bool sorted) {
  std::mt19937 rng(42);
  BitPacker4x packer(BitPackerKernel::Scalar);
  PackedData data;
  // An upper bound, trimmed once the real size is known. The extra 16 bytes matter for sorted
  // data: block 0 has no base, so its first delta is the value itself, 1 + x, which may need one
  // bit more than `width`. At width 1, x = 1 gives 2, a two-bit value, and the block takes 32
  // bytes instead of 16.
  data.bytes.resize(kBlocks * 16 * width + 16);
  std::array<std::uint32_t, 128> block;
  std::uint32_t doc = 0;
  std::size_t pos = 0;
  for (std::size_t b = 0; b < kBlocks; ++b) {
    // Width 32 is handled apart because shifting a 32-bit one by 32 is undefined. Width 7 gives
    // 127.
    const std::uint32_t max = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    data.last_docs.push_back(doc);
    for (auto& v : block) {
      const std::uint32_t x = static_cast<std::uint32_t>(rng()) & max;
      // The codec stores the gap minus one, so stepping by 1 + x makes the packed delta x again,
      // within the requested width.
      v = sorted ? (doc += 1 + x) : x;
    }
    if (sorted) {
      // Block 0 has no document before it. The decoding loop must make the same choice, or its
      // first value would come out shifted.
      const std::optional<std::uint32_t> base = b == 0 ? std::nullopt : std::optional(data.last_docs.back());
      // The width is measured, not assumed: the draws of a block may all fall below the requested
      // width, and the decoder needs the width really used.
      data.widths.push_back(packer.num_bits_strictly_sorted(base, block));
      pos += packer.compress_strictly_sorted(base, block, data.bytes.data() + pos, data.widths.back());
    } else {
      data.widths.push_back(static_cast<std::uint8_t>(width));
      pos += packer.compress(block, data.bytes.data() + pos, data.widths.back());
    }
  }
  data.bytes.resize(pos);
  return data;
}

// Call after the timed loop, when the iteration count is final. The library divides the total by
// the elapsed time because of kIsRate.
void set_rate(benchmark::State& state) {
  state.counters["ints/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kBlocks * 128),
                                                benchmark::Counter::kIsRate);
}

void BM_Unpack(benchmark::State& state, BitPackerKernel kernel) {
  // Checked before the packer is built, since its constructor requires a supported kernel.
  if (!BitPacker4x::is_supported(kernel)) {
    state.SkipWithError("kernel not supported on this processor");
    return;
  }
  const int width = static_cast<int>(state.range(0));
  const PackedData data = make_packed(width, false);
  BitPacker4x packer(kernel);
  std::array<std::uint32_t, 128> out;
  for (auto _ : state) {
    const std::uint8_t* p = data.bytes.data();
    for (std::size_t b = 0; b < kBlocks; ++b) {
      // Blocks lie back to back without headers, so the returned byte count is what leads to the
      // next block: 112 bytes at width 7.
      p += packer.decompress(p, out, static_cast<std::uint8_t>(width));
      // Every block overwrites the same output array. Without this the compiler could discard
      // decodes whose results are never read.
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  }
  set_rate(state);
}

// Document blocks: strictly-increasing deltas with the running sum, the postings' case.
void BM_UnpackSorted(benchmark::State& state, BitPackerKernel kernel) {
  if (!BitPacker4x::is_supported(kernel)) {
    state.SkipWithError("kernel not supported on this processor");
    return;
  }
  const int width = static_cast<int>(state.range(0));
  const PackedData data = make_packed(width, true);
  BitPacker4x packer(kernel);
  std::array<std::uint32_t, 128> out;
  for (auto _ : state) {
    const std::uint8_t* p = data.bytes.data();
    for (std::size_t b = 0; b < kBlocks; ++b) {
      // The base comes from the stored list, not from the last value just decoded, so a block does
      // not depend on the output of the one before.
      const std::optional<std::uint32_t> base = b == 0 ? std::nullopt : std::optional(data.last_docs[b]);
      p += packer.decompress_strictly_sorted(base, p, out, data.widths[b]);
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  }
  set_rate(state);
}

void BM_Memcpy(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const PackedData data = make_packed(width, false);
  const std::size_t block_bytes = 16u * width;
  // Room for the widest block, 16 * 32 = 512 bytes.
  std::array<std::uint8_t, 512> out;
  for (auto _ : state) {
    const std::uint8_t* p = data.bytes.data();
    for (std::size_t b = 0; b < kBlocks; ++b) {
      std::memcpy(out.data(), p, block_bytes);
      p += block_bytes;
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  }
  set_rate(state);
}

// Shared with the memcpy benchmark, so each unpacking rate has a copy rate at the same width.
// Widths above 32 would overrun the 512-byte copy buffer.
void widths(benchmark::internal::Benchmark* b) {
  for (int w : {1, 4, 7, 10, 16, 24, 32}) b->Arg(w);
}

void sorted_widths(benchmark::internal::Benchmark* b) {
  for (int w : {1, 4, 7, 10, 16, 20}) b->Arg(w);
}

BENCHMARK_CAPTURE(BM_Unpack, scalar, BitPackerKernel::Scalar)->Apply(widths);
BENCHMARK_CAPTURE(BM_Unpack, sse2, BitPackerKernel::Sse2)->Apply(widths);
BENCHMARK_CAPTURE(BM_Unpack, avx2, BitPackerKernel::Avx2)->Apply(widths);
BENCHMARK(BM_Memcpy)->Apply(widths);
BENCHMARK_CAPTURE(BM_UnpackSorted, scalar, BitPackerKernel::Scalar)->Apply(sorted_widths);
BENCHMARK_CAPTURE(BM_UnpackSorted, sse2, BitPackerKernel::Sse2)->Apply(sorted_widths);
BENCHMARK_CAPTURE(BM_UnpackSorted, avx2, BitPackerKernel::Avx2)->Apply(sorted_widths);

}  // namespace
}  // namespace teralith

BENCHMARK_MAIN();
