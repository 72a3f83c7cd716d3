// Sorted-string table speed on real keys: random key look-ups per second and ordered
// stream MB/s over the distinct terms of a corpus in the bench kit's record format
// (`@doc\t<id>\t<path>\t<title_bytes>\t<body_bytes>` then title and body). Terms are runs
// of ASCII letters and digits, lower-cased.
//
//   TERALITH_BENCH_DOCS=en-npm.docs teralith_sstable_bench_dictionary
//
// Without the variable it falls back to 200,000 generated keys and says so.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench_support/kit_files.hpp"
#include "teralith_sstable/dictionary.hpp"

namespace teralith::sstable {
namespace {

// Gives the table's keys in the order the writer needs. The fallback draws from a generator with a
// fixed seed, so each run measures the same keys.
std::vector<std::string> corpus_terms() {
  const char* path = std::getenv("TERALITH_BENCH_DOCS");
  std::vector<std::string> terms = path != nullptr ? fw::bench::distinct_words(path) : std::vector<std::string>{};
  if (terms.empty()) {
    std::cerr << "TERALITH_BENCH_DOCS not set or empty: using generated keys\n";
    std::mt19937 rng(1);
    std::set<std::string> generated;
    // A repeated draw leaves the set's size as it was, so the loop ends only at 200,000 distinct
    // keys. The set also hands them out in ascending byte order.
    while (generated.size() < 200000) {
      std::string key = std::to_string(rng());
      key.insert(key.begin(), 'k');
      generated.insert(std::move(key));
    }
    terms.assign(generated.begin(), generated.end());
  }
  std::cerr << terms.size() << " distinct terms\n";
  return terms;
}

struct Table {
  std::vector<std::string> terms;
  std::vector<uint8_t> bytes;
  uint64_t key_bytes = 0;
  std::optional<Dictionary> dict;
};

// Builds the table on the first call and keeps it for the rest of the program, so both benchmarks
// share one table.
const Table& table() {
  static const Table t = [] {
    Table t;
    t.terms = corpus_terms();
    common::VecWriter sink(t.bytes);
    SSTableWriter<EmptyValueWriter> writer(sink);
    // The writer stops the program on a key that is not greater than the one before, so the terms
    // must be sorted and distinct here.
    for (const auto& term : t.terms) {
      (void)writer.insert(std::span(reinterpret_cast<const uint8_t*>(term.data()), term.size()));
      t.key_bytes += term.size();
    }
    (void)writer.finish();
    t.dict = *Dictionary::from_bytes(heldbytes::HeldBytes(t.bytes));
    std::cerr << "table: " << t.bytes.size() << " bytes for " << t.key_bytes << " key bytes\n";
    return t;
  }();
  return t;
}

void random_lookup(benchmark::State& state) {
  const Table& t = table();
  std::mt19937 rng(5);
  std::vector<const std::string*> probes(4096);
  // Probes point into the static table's terms, which stay in place, and are picked before the
  // timed loop so that drawing them costs nothing there.
  for (auto& p : probes) p = &t.terms[rng() % t.terms.size()];
  uint64_t sink = 0;
  for (auto _ : state) {
    for (const std::string* p : probes) {
      sink += t.dict->ordinal_of_key(std::span(reinterpret_cast<const uint8_t*>(p->data()), p->size()))->ord;
    }
    benchmark::DoNotOptimize(sink);
  }
  // One iteration looks up all 4,096 probes, hence the factor; kIsRate divides the product by the
  // elapsed time.
  state.counters["lookups/s"] = benchmark::Counter(double(probes.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

void ordered_stream(benchmark::State& state) {
  const Table& t = table();
  uint64_t sink = 0;
  for (auto _ : state) {
    // Opening the stream is part of the timed work, once per pass over the table.
    auto stream = *t.dict->stream_builder().open_stream();
    while (*stream.advance()) sink += stream.key().size();
    benchmark::DoNotOptimize(sink);
  }
  // Counts the bytes of the rebuilt keys, not the smaller or larger size of the stored table.
  state.counters["key MB/s"] = benchmark::Counter(double(t.key_bytes) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  state.counters["keys/s"] = benchmark::Counter(double(t.terms.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(random_lookup);
BENCHMARK(ordered_stream);

}  // namespace
}  // namespace teralith::sstable

BENCHMARK_MAIN();
