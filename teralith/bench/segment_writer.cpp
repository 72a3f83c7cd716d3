// Segment writer throughput on a real corpus, one thread: each document's title and body
// as one text field with positions, its path stored, written into segments the way one
// indexing worker writes them (a new segment whenever the memory estimate reaches the
// budget minus 1,000,000 bytes). Prints the bench kit's index figures for the smallest
// budget a worker gets (15,000,000 bytes), the program's budget (50,000,000 bytes) and a
// budget that holds the corpus in one segment;
// medians of three runs. No commit and no merge: the index writer's bench has those.
//
//   teralith_bench_segment_writer EN_NPM_DOCS
// EN_NPM_DOCS is the bench kit's en-npm corpus file (see its README). Pin it to one core
// (taskset -c 3) to compare with the kit's drivers.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench_support/kit_files.hpp"
#include "bench_support/timing.hpp"
#include "indexer/segment_writer.hpp"
#include "teralith/directory/mmap_directory.hpp"

namespace teralith {
namespace {

using fw::bench::Clock;
using fw::bench::thread_cpu_seconds;

struct Doc {
  std::string path, text;
};

// Each record's path, and its title and body as one text: title "\n" body.
std::vector<Doc> read_corpus(const char* file, size_t& text_bytes) {
  std::vector<Doc> docs;
  text_bytes = 0;
  fw::bench::read_corpus(file, [&](fw::bench::CorpusRecord& r) {
    text_bytes += r.title.size() + r.body.size();
    docs.push_back({std::move(r.path), r.title + "\n" + r.body});
  });
  return docs;
}

Schema bench_schema() {
  SchemaBuilder b;
  b.add_text_field("text", TextOptions().set_indexing_options(
                               TextFieldIndexing().set_index_option(IndexRecordOption::WithFreqsAndPositions)));
  b.add_text_field("path", TextOptions() | STORED);
  return std::move(b).build();
}

uint64_t folder_bytes(const std::filesystem::path& dir) {
  uint64_t total = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.is_regular_file() && !e.path().filename().string().starts_with(".")) total += e.file_size();
  }
  return total;
}

struct Figures {
  double seconds = 0;
  // CPU time of the thread: steadier than wall time on a loaded machine.
  double cpu_seconds = 0;
  uint64_t index_bytes = 0;
  size_t segments = 0;
};

Result<Figures> run(const std::vector<Doc>& docs, uint64_t budget, const std::filesystem::path& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto directory = MmapDirectory::open(dir);
  if (!directory) return std::unexpected(TeralithError(directory.error()));
  auto index = open_index_checking_schema(std::make_unique<MmapDirectory>(std::move(*directory)), bench_schema());
  if (!index) return std::unexpected(index.error());
  const Field text(0), path(1);
  Figures f;
  const auto start = Clock::now();
  const double cpu_start = thread_cpu_seconds();
  std::optional<SegmentWriter> writer;
  auto flush = [&]() -> Result<void> {
    if (!writer) return {};
    auto opstamps = std::move(*writer).finalize();
    writer.reset();
    ++f.segments;
    if (!opstamps) return std::unexpected(opstamps.error());
    return {};
  };
  for (size_t i = 0; i < docs.size(); ++i) {
    if (!writer) {
      auto created = SegmentWriter::for_segment(budget, index->new_segment());
      if (!created) return std::unexpected(created.error());
      writer.emplace(std::move(*created));
    }
    AddOperation op{i, CompactDoc()};
    if (auto r = op.document.add_text(text, docs[i].text); !r) return std::unexpected(r.error());
    if (auto r = op.document.add_text(path, docs[i].path); !r) return std::unexpected(r.error());
    if (auto r = writer->add_document(op); !r) return std::unexpected(r.error());
    if (writer->mem_usage() >= budget - 1'000'000) {
      if (auto r = flush(); !r) return std::unexpected(r.error());
    }
  }
  if (auto r = flush(); !r) return std::unexpected(r.error());
  f.seconds = fw::bench::seconds_since(start);
  f.cpu_seconds = thread_cpu_seconds() - cpu_start;
  f.index_bytes = folder_bytes(dir);
  return f;
}

int bench(const char* corpus) {
  size_t text_bytes = 0;
  const std::vector<Doc> docs = read_corpus(corpus, text_bytes);
  if (docs.empty()) {
    std::fprintf(stderr, "no documents in %s\n", corpus);
    return 1;
  }
  const auto dir = std::filesystem::temp_directory_path() / "teralith_bench_segment_writer";
  const double mb = static_cast<double>(text_bytes) / 1e6;
  for (uint64_t budget : {uint64_t{15'000'000}, uint64_t{50'000'000}, uint64_t{1'000'000'000}}) {
    std::vector<Figures> runs;
    for (int i = 0; i < 3; ++i) {
      auto f = run(docs, budget, dir);
      if (!f) {
        std::fprintf(stderr, "%s\n", f.error().display().c_str());
        return 1;
      }
      runs.push_back(*f);
    }
    std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) { return a.seconds < b.seconds; });
    const Figures& m = runs[1];
    std::printf(
        "teralith segment writer, budget %llu: %zu docs, %.1f MB text, %.3f s, %.0f docs/s, %.2f MB/s "
        "(CPU %.3f s, %.2f MB/s), index %.2f MB (%.2fx text), %zu segments, peak RSS %.1f MB\n",
        static_cast<unsigned long long>(budget), docs.size(), mb, m.seconds, docs.size() / m.seconds,
        mb / m.seconds, m.cpu_seconds, mb / m.cpu_seconds, m.index_bytes / 1e6, m.index_bytes / 1e6 / mb,
        m.segments, fw::bench::peak_rss_kb() / 1e3);
  }
  if (std::getenv("KEEP_INDEX") == nullptr) std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace teralith

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s EN_NPM_DOCS\n", argv[0]);
    return 2;
  }
  return teralith::bench(argv[1]);
}
