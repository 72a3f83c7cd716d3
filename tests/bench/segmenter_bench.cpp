// What the Chinese word segmenter costs: the memory its loaded dictionary holds, the time the
// load takes, and how fast it cuts real text.
//
//   segmenter_bench DICT_DIR [DOCS_FILE [MAX_MEGABYTES]]
//
// DICT_DIR holds the segmenter's dictionary files. DOCS_FILE is a bench kit corpus; the titles
// and bodies of its first MAX_MEGABYTES (default 16) of text are cut in both modes, and a hash of the words is printed so that two builds can be checked for
// giving the same words.
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support/kit_files.hpp"
#include "bench_support/timing.hpp"
#include "fs/search/segmenter.hpp"

namespace {

// Resident and proportional set sizes of this process in KiB.
struct Footprint {
  long rss_kib = 0;
  long pss_kib = 0;
};

Footprint footprint() {
  Footprint f;
  std::ifstream in("/proc/self/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("Rss:")) f.rss_kib = std::stol(line.substr(4));
    if (line.starts_with("Pss:")) f.pss_kib = std::stol(line.substr(4));
  }
  return f;
}

using fw::bench::Clock;
using fw::bench::seconds_since;

std::vector<std::string> read_texts(const char* path, size_t max_bytes) {
  std::vector<std::string> texts;
  size_t bytes = 0;
  fw::bench::read_corpus(path, [&](fw::bench::CorpusRecord& r) {
    for (std::string* text : {&r.title, &r.body}) {
      if (bytes >= max_bytes || text->empty()) continue;
      bytes += text->size();
      texts.push_back(std::move(*text));
    }
  });
  return texts;
}

void cut_all(const fw::fs::search::Segmenter& segmenter, const std::vector<std::string>& texts,
             fw::fs::search::SegmentMode mode, const char* name) {
  size_t bytes = 0;
  size_t words = 0;
  uint64_t hash = 1469598103934665603ull;
  std::vector<fw::fs::search::SegmentWord> out;
  const auto start = Clock::now();
  for (const auto& text : texts) {
    out.clear();
    segmenter.cut(text, mode, 0, 0, out);
    bytes += text.size();
    words += out.size();
    for (const auto& w : out) hash = (hash ^ (w.byte_from * 31 + w.byte_to)) * 1099511628211ull;
  }
  const double s = seconds_since(start);
  std::printf("cut %-7s %8.1f MB in %6.3f s = %6.2f MB/s, %zu words, hash %016llx\n", name, bytes / 1e6, s,
              bytes / 1e6 / s, words, static_cast<unsigned long long>(hash));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: segmenter_bench DICT_DIR [DOCS_FILE [MAX_MEGABYTES]]\n");
    return 2;
  }
  const auto before = footprint();
  const auto start = Clock::now();
  auto segmenter = fw::fs::search::Segmenter::load(argv[1]);
  const double load_s = seconds_since(start);
  if (!segmenter) {
    std::fprintf(stderr, "%s\n", segmenter.error().message.c_str());
    return 1;
  }
  const auto loaded = footprint();
  malloc_trim(0);
  const auto trimmed = footprint();
  std::printf("load %.3f s; loaded segmenter: RSS +%.1f MiB, PSS +%.1f MiB (after malloc_trim: RSS +%.1f MiB)\n",
              load_s, (loaded.rss_kib - before.rss_kib) / 1024.0, (loaded.pss_kib - before.pss_kib) / 1024.0,
              (trimmed.rss_kib - before.rss_kib) / 1024.0);
  if (argc < 3) return 0;
  const size_t max_mb = argc > 3 ? std::stoul(argv[3]) : 16;
  const auto texts = read_texts(argv[2], max_mb << 20);
  cut_all(**segmenter, texts, fw::fs::search::SegmentMode::Default, "default");
  cut_all(**segmenter, texts, fw::fs::search::SegmentMode::Search, "search");
  return 0;
}
