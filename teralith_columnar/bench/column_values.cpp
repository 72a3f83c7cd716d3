// Read speed of stored columns: values per second of get_val and of bulk get_range, for
// each u64 codec at bit widths 1 to 64, beside a memcpy of the same packed bytes; and
// the time per rank and select call ("s/call") on an optional index of 10 M rows.
//
//   teralith_columnar_bench_column_values [--benchmark_filter=...]
//
// "values/s" is the figure to compare; for memcpy it counts the values the bytes hold.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "teralith_columnar/column_index/optional_index.hpp"
#include "teralith_columnar/column_values/u64_based.hpp"

namespace teralith::columnar {
namespace {

// A power of two, so that get_range's batches of 4096 cover the column in exactly 256 calls with
// no partial batch at the end.
constexpr size_t kNumValues = 1 << 20;

// The seed is fixed, so at a given width each codec is fed the same noise and runs can be
// compared.
std::vector<uint64_t> values_of_width(int width, CodecType codec) {
  std::mt19937_64 rng(42);
  const uint64_t mask = width == 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
  std::vector<uint64_t> v(kNumValues);
  for (size_t i = 0; i < v.size(); ++i) {
    const uint64_t noise = rng() & mask;
    // The line codecs see a rising line plus noise of the given width.
    v[i] = codec == CodecType::Bitpacked || width == 64 ? noise : i * 1000 + noise;
  }
  return v;
}

struct Stored {
  std::vector<uint8_t> bytes;
  SharedColumnValues<uint64_t> column;
};

// Serializes into s.bytes first and then loads the column from those bytes, so the benchmarks read
// the stored form and not the input vector.
Stored store(int width, CodecType codec) {
  const auto values = values_of_width(width, codec);
  Stored s;
  common::VecWriter sink(s.bytes);
  SpanIterable<uint64_t> it(values);
  // A list of one codec ties the result to the codec named in the benchmark.
  const CodecType only[] = {codec};
  (void)serialize_u64_based_column_values(it, only, sink);
  s.column = *load_u64_based_column_values<uint64_t>(common::HeldBytes(s.bytes));
  return s;
}

void get_val(benchmark::State& state, CodecType codec) {
  // The column is built before the timing loop, so encoding is not part of the figure.
  const Stored s = store(static_cast<int>(state.range(0)), codec);
  uint64_t sink = 0;
  for (auto _ : state) {
    // Summing every value and handing the sum to DoNotOptimize keeps the compiler from dropping
    // the reads.
    for (RowId r = 0; r < kNumValues; ++r) sink += s.column->get_val(r);
    benchmark::DoNotOptimize(sink);
  }
  state.counters["values/s"] = benchmark::Counter(double(kNumValues) * state.iterations(), benchmark::Counter::kIsRate);
}

void get_range(benchmark::State& state, CodecType codec) {
  const Stored s = store(static_cast<int>(state.range(0)), codec);
  // The buffer is allocated once and reused, which keeps allocation out of the measured time.
  std::vector<uint64_t> out(4096);
  for (auto _ : state) {
    for (size_t start = 0; start < kNumValues; start += out.size()) {
      s.column->get_range(start, out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.counters["values/s"] = benchmark::Counter(double(kNumValues) * state.iterations(), benchmark::Counter::kIsRate);
}

void memcpy_of_packed(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  // Same size as the bitpacked values, rounded up to a byte: width 12 gives 1,572,864 bytes. The
  // content does not matter to a copy.
  const std::vector<uint8_t> bytes((kNumValues * width + 7) / 8, 0x5A);
  std::vector<uint8_t> out(bytes.size());
  for (auto _ : state) {
    std::memcpy(out.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(out.data());
    // Makes the compiler treat the copied bytes as observed, so the memcpy cannot be removed as a
    // dead store.
    benchmark::ClobberMemory();
  }
  state.counters["values/s"] = benchmark::Counter(double(kNumValues) * state.iterations(), benchmark::Counter::kIsRate);
}

// Each width becomes a separate run, read back through state.range(0). Nothing between 56 and 64
// is listed, since no stored width lies there.
void widths(benchmark::internal::Benchmark* b) {
  for (int w : {1, 2, 4, 8, 12, 16, 20, 24, 32, 40, 48, 56, 64}) b->Arg(w);
}

BENCHMARK_CAPTURE(get_val, bitpacked, CodecType::Bitpacked)->Apply(widths);
BENCHMARK_CAPTURE(get_val, linear, CodecType::Linear)->Apply(widths);
BENCHMARK_CAPTURE(get_val, blockwise_linear, CodecType::BlockwiseLinear)->Apply(widths);
BENCHMARK_CAPTURE(get_range, bitpacked, CodecType::Bitpacked)->Apply(widths);
BENCHMARK_CAPTURE(get_range, linear, CodecType::Linear)->Apply(widths);
BENCHMARK_CAPTURE(get_range, blockwise_linear, CodecType::BlockwiseLinear)->Apply(widths);
BENCHMARK(memcpy_of_packed)->Apply(widths);

constexpr uint32_t kIndexRows = 10'000'000;

// Keeps each row with the given chance, so 1 percent leaves roughly 100,000 rows, not an exact
// count. Rows are pushed in ascending order.
OptionalIndex index_of_density(int percent) {
  std::mt19937 rng(7);
  std::vector<RowId> rows;
  for (RowId r = 0; r < kIndexRows; ++r)
    if (static_cast<int>(rng() % 100) < percent) rows.push_back(r);
  return OptionalIndex::for_rows(rows, kIndexRows);
}

void optional_rank(benchmark::State& state) {
  const OptionalIndex index = index_of_density(static_cast<int>(state.range(0)));
  std::mt19937 rng(3);
  std::vector<RowId> probes(1 << 16);
  // Probes are drawn up front, so the loop times rank in random order without the cost of the
  // generator.
  for (auto& p : probes) p = rng() % kIndexRows;
  uint64_t sink = 0;
  for (auto _ : state) {
    for (RowId p : probes) sink += index.rank(p);
    benchmark::DoNotOptimize(sink);
  }
  // The rate alone would be calls per second; kInvert turns it into seconds per call.
  state.counters["s/call"] = benchmark::Counter(double(probes.size()) * state.iterations(),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void optional_select(benchmark::State& state) {
  const OptionalIndex index = index_of_density(static_cast<int>(state.range(0)));
  std::mt19937 rng(3);
  std::vector<uint32_t> ranks(1 << 16);
  // The modulo needs at least one non-null row, which the densities registered below provide.
  for (auto& r : ranks) r = rng() % index.num_non_nulls();
  // Sorted so that the cursor moves forward through the ranks; equal ranks may follow each other.
  std::sort(ranks.begin(), ranks.end());
  uint64_t sink = 0;
  for (auto _ : state) {
    // Every pass starts again at the smallest rank, so it takes a new cursor. Creating it is timed
    // too, but is spread over 65,536 calls.
    OptionalIndexSelectCursor cursor = index.select_cursor();
    for (uint32_t r : ranks) sink += cursor.select(r);
    benchmark::DoNotOptimize(sink);
  }
  state.counters["s/call"] = benchmark::Counter(double(ranks.size()) * state.iterations(),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The arguments are percentages of rows present: sparse, half full and nearly full.
BENCHMARK(optional_rank)->Arg(1)->Arg(50)->Arg(99);
BENCHMARK(optional_select)->Arg(1)->Arg(50)->Arg(99);

}  // namespace
}  // namespace teralith::columnar

BENCHMARK_MAIN();
