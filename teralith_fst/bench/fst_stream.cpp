// Transducer streams on the words of a real corpus, one core, medians of five interleaved
// runs: full iteration (keys/s), prefix ranges (ranges/s, each opened and walked to its
// end) and exact look-ups (keys/s), over the distinct lower-cased ASCII words of the file.
//
//   teralith_fst_bench_fst_stream CORPUS_FILE
// CORPUS_FILE is any text; the bench kit's en-npm corpus is the one the figures use.

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_support/kit_files.hpp"
#include "bench_support/timing.hpp"
#include "teralith_common/write.hpp"
#include "teralith_fst/builder.hpp"
#include "teralith_fst/stream.hpp"

namespace {

using namespace teralith;
using fw::bench::Clock;
using fw::bench::median;
using fw::bench::seconds_since;

std::span<const uint8_t> bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

fst::Fst build(const std::vector<std::string>& words) {
  std::vector<uint8_t> out;
  auto builder = fst::FstBuilder::create(std::make_unique<common::VecWriter>(out)).value();
  for (size_t i = 0; i < words.size(); ++i) (void)builder.insert(words[i], i);
  (void)builder.finish();
  return fst::Fst::open(std::move(out)).value();
}

size_t walk(fst::FstStream stream) {
  size_t n = 0;
  while (true) {
    auto item = stream.next();
    if (!item || !*item) return n;
    ++n;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FILE\n", argv[0]);
    return 2;
  }
  const auto words = fw::bench::distinct_words(argv[1]);
  const fst::Fst fst = build(words);
  std::mt19937 rng(42);
  std::vector<std::pair<std::string, std::string>> ranges;  // [prefix, prefix with its last byte + 1)
  for (int i = 0; i < 2000; ++i) {
    std::string p = words[rng() % words.size()].substr(0, 3);
    std::string end = p;
    end.back() = static_cast<char>(end.back() + 1);
    ranges.emplace_back(p, end);
  }
  std::vector<double> full_s, range_s, get_s;
  size_t range_keys = 0;
  for (int run = 0; run < 5; ++run) {
    auto start = Clock::now();
    if (walk(fst::FstStream::open(fst).value()) != words.size()) std::puts("full iteration lost keys");
    full_s.push_back(seconds_since(start));
    start = Clock::now();
    range_keys = 0;
    for (const auto& [lo, hi] : ranges) {
      range_keys += walk(fst::FstStream::open(fst, fst::Bound::included(bytes(lo)), fst::Bound::excluded(bytes(hi))).value());
    }
    range_s.push_back(seconds_since(start));
    start = Clock::now();
    size_t found = 0;
    for (const auto& w : words) found += fst.get(w).value().has_value();
    get_s.push_back(seconds_since(start));
    if (found != words.size()) std::puts("look-ups lost keys");
  }
  std::printf("fst over %zu keys (%zu bytes)\n", words.size(), fst.as_bytes().len());
  std::printf("full iteration %.2f M keys/s\n", static_cast<double>(words.size()) / median(full_s) / 1e6);
  std::printf("prefix ranges  %.0f k ranges/s (%.1f keys a range)\n",
              static_cast<double>(ranges.size()) / median(range_s) / 1e3,
              static_cast<double>(range_keys) / static_cast<double>(ranges.size()));
  std::printf("look-ups       %.2f M keys/s\n", static_cast<double>(words.size()) / median(get_s) / 1e6);
  return 0;
}
