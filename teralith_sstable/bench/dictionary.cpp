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
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "teralith_sstable/dictionary.hpp"

namespace teralith::sstable {
namespace {

std::vector<std::string> corpus_terms() {
  std::set<std::string> terms;
  const char* path = std::getenv("TERALITH_BENCH_DOCS");
  if (path != nullptr) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    const std::string text = buf.str();
    std::string term;
    for (char c : text) {
      if (std::isalnum(static_cast<unsigned char>(c))) {
        term.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      } else if (!term.empty()) {
        terms.insert(term);
        term.clear();
      }
    }
  }
  if (terms.empty()) {
    std::cerr << "TERALITH_BENCH_DOCS not set or empty: using generated keys\n";
    std::mt19937 rng(1);
    while (terms.size() < 200000) {
      std::string key = std::to_string(rng());
      key.insert(key.begin(), 'k');
      terms.insert(std::move(key));
    }
  }
  std::cerr << terms.size() << " distinct terms\n";
  return {terms.begin(), terms.end()};
}

struct Table {
  std::vector<std::string> terms;
  std::vector<uint8_t> bytes;
  uint64_t key_bytes = 0;
  std::optional<Dictionary> dict;
};

const Table& table() {
  static const Table t = [] {
    Table t;
    t.terms = corpus_terms();
    common::VecWriter sink(t.bytes);
    SSTableWriter<EmptyValueWriter> writer(sink);
    for (const auto& term : t.terms) {
      (void)writer.insert(std::span(reinterpret_cast<const uint8_t*>(term.data()), term.size()));
      t.key_bytes += term.size();
    }
    (void)writer.finish();
    t.dict = *Dictionary::from_bytes(common::HeldBytes(t.bytes));
    std::cerr << "table: " << t.bytes.size() << " bytes for " << t.key_bytes << " key bytes\n";
    return t;
  }();
  return t;
}

void random_lookup(benchmark::State& state) {
  const Table& t = table();
  std::mt19937 rng(5);
  std::vector<const std::string*> probes(4096);
  for (auto& p : probes) p = &t.terms[rng() % t.terms.size()];
  uint64_t sink = 0;
  for (auto _ : state) {
    for (const std::string* p : probes) {
      sink += t.dict->ordinal_of_key(std::span(reinterpret_cast<const uint8_t*>(p->data()), p->size()))->ord;
    }
    benchmark::DoNotOptimize(sink);
  }
  state.counters["lookups/s"] = benchmark::Counter(double(probes.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

void ordered_stream(benchmark::State& state) {
  const Table& t = table();
  uint64_t sink = 0;
  for (auto _ : state) {
    auto stream = *t.dict->stream_builder().open_stream();
    while (*stream.advance()) sink += stream.key().size();
    benchmark::DoNotOptimize(sink);
  }
  state.counters["key MB/s"] = benchmark::Counter(double(t.key_bytes) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  state.counters["keys/s"] = benchmark::Counter(double(t.terms.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(random_lookup);
BENCHMARK(ordered_stream);

}  // namespace
}  // namespace teralith::sstable

BENCHMARK_MAIN();
