// Index writer figures, printed in the bench kit's index line format so that they sit
// beside its peers' (see run-indexing-bench.sh):
//
//   teralith_bench_indexing index EN_NPM_DOCS DIR WORKERS
//     the corpus loaded first, each record made into the engine's document as it is read
//     (the kit's drivers likewise hold every document's text ready before the clock
//     starts, and Lucene's hands its strings over uncopied), then every document added
//     (title "\n\n" body as one text field with positions, the path stored and indexed
//     whole) and one durable commit:
//     documents/s, MB/s, index bytes (and per kind of file), peak memory, commit seconds,
//     fsyncs of the commit, pages touched for the first time (minor faults);
//   teralith_bench_indexing small DIR COUNT
//     COUNT small documents, each committed on its own: fsyncs per commit, the segments
//     left, the merges run, commits per second;
//   teralith_bench_indexing floor DIR
//     what the platform alone costs: a page of fresh memory touched, and an fsync.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_corpus.hpp"
#include "bench_support/timing.hpp"
#include "indexer/segment_updater.hpp"
#include "posix_file/file_system.hpp"
#include "teralith/directory/mmap_directory.hpp"
#include "teralith/index/index.hpp"
#include "teralith/indexer/index_writer.hpp"
#include "teralith/schema/text_options.hpp"
#include "teralith_common/vint.hpp"

namespace teralith {
namespace {

using fw::bench::Clock;
using fw::bench::seconds_since;
constexpr uint64_t kProgramBudget = 50'000'000;

// Passes every call to the kernel, counting the flushes.
class CountingFileSystem final : public posix_file::FileSystem {
 public:
  posix_file::Result<int> open(const std::filesystem::path& p, int flags, mode_t mode) override {
    return next_.open(p, flags, mode);
  }
  posix_file::Result<size_t> write(int fd, std::span<const uint8_t> bytes) override { return next_.write(fd, bytes); }
  posix_file::Result<void> fsync(int fd) override {
    ++fsyncs;
    return next_.fsync(fd);
  }
  posix_file::Result<void> close(int fd) override { return next_.close(fd); }
  posix_file::Result<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return next_.rename(from, to);
  }
  posix_file::Result<void> rename_no_replace(const std::filesystem::path& from,
                                             const std::filesystem::path& to) override {
    return next_.rename_no_replace(from, to);
  }
  posix_file::Result<void> unlink(const std::filesystem::path& p) override { return next_.unlink(p); }

  std::atomic<uint64_t> fsyncs{0};

 private:
  posix_file::FileSystem& next_ = posix_file::system_file_system();
};

uint64_t folder_bytes(const std::filesystem::path& dir) {
  uint64_t total = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.is_regular_file()) total += e.file_size();
  }
  return total;
}

// Bytes per kind of file (the name's last extension, or the whole name when it has
// none), to set beside the peers' own files.
void print_file_sizes(const std::string& engine, const std::filesystem::path& dir) {
  std::map<std::string, uint64_t> by_kind;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const std::string ext = e.path().extension().string();
    by_kind[ext.empty() ? e.path().filename().string() : ext.substr(1)] += e.file_size();
  }
  std::printf("%s files:", engine.c_str());
  for (const auto& [kind, bytes] : by_kind) std::printf(" %s=%llu", kind.c_str(), static_cast<unsigned long long>(bytes));
  std::printf("\n");
}

// Pages the process has touched for the first time so far (minor faults).
uint64_t minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<uint64_t>(usage.ru_minflt);
}

double peak_rss_mb() { return static_cast<double>(fw::bench::peak_rss_kb()) / 1024.0; }

Index fresh_index(const std::filesystem::path& dir, std::shared_ptr<CountingFileSystem> fs) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto directory = MmapDirectory::open(dir, std::move(fs)).value();
  return open_index_checking_schema(std::make_unique<MmapDirectory>(std::move(directory)), bench::corpus_schema())
      .value();
}

// The corpus as the documents the writer takes, each sized to its values.
std::vector<CompactDoc> corpus_documents(const char* corpus, uint64_t& text_bytes) {
  std::vector<CompactDoc> docs;
  for (const bench::CorpusDoc& d : bench::read_corpus(corpus, text_bytes)) {
    CompactDoc doc = CompactDoc::with_capacity(d.text.size() + d.path.size() + 2 * common::VInt::kMaxBytes);
    (void)doc.add_text(bench::kCorpusText, d.text);
    (void)doc.add_text(bench::kCorpusPath, d.path);
    docs.push_back(std::move(doc));
  }
  return docs;
}

int run_index(const char* corpus, const std::filesystem::path& dir, size_t workers) {
  uint64_t text_bytes = 0;
  std::vector<CompactDoc> docs = corpus_documents(corpus, text_bytes);
  auto fs = std::make_shared<CountingFileSystem>();
  Index index = fresh_index(dir, fs);
  // The program's budget, each worker keeping at least the least it may have.
  const uint64_t per_worker = std::max<uint64_t>(IndexWriter::kMemoryBudgetMin, kProgramBudget / workers);
  const std::string engine = "teralith(w=" + std::to_string(workers) + ")";
  const uint64_t faults_before = minor_faults();
  const Clock::time_point start = Clock::now();
  IndexWriter writer = IndexWriter::open(index, workers, per_worker).value();
  const size_t num_docs = docs.size();
  for (CompactDoc& doc : docs) {
    if (!writer.add_document(std::move(doc))) return 1;
  }
  const double add_secs = seconds_since(start);
  const uint64_t fsyncs_before = fs->fsyncs;
  const Clock::time_point commit_start = Clock::now();
  if (auto r = writer.commit(); !r) {
    std::fprintf(stderr, "commit failed: %s\n", r.error().display().c_str());
    return 1;
  }
  const double commit_secs = seconds_since(commit_start);
  const double secs = seconds_since(start);
  const uint64_t commit_fsyncs = fs->fsyncs - fsyncs_before;
  const uint64_t faults = minor_faults() - faults_before;
  const uint64_t bytes = folder_bytes(dir);
  std::printf("%s index+commit: docs=%zu text_bytes=%llu secs=%.3f docs_per_s=%.0f MB_per_s=%.2f\n", engine.c_str(),
              num_docs, static_cast<unsigned long long>(text_bytes), secs, num_docs / secs,
              text_bytes / 1e6 / secs);
  std::printf("%s split: add_secs=%.3f commit_secs=%.3f fsync=on fsyncs_in_commit=%llu page_faults=%llu\n",
              engine.c_str(), add_secs, commit_secs, static_cast<unsigned long long>(commit_fsyncs),
              static_cast<unsigned long long>(faults));
  std::printf("%s index_bytes_on_disk=%llu (%.2f x text) segments=%zu peak_rss_MB=%.1f\n", engine.c_str(),
              static_cast<unsigned long long>(bytes), bytes / static_cast<double>(text_bytes),
              index.searchable_segment_metas()->size(), peak_rss_mb());
  print_file_sizes(engine, dir);
  // The merges the commit started run on; the folder once they have ended.
  const Clock::time_point merge_start = Clock::now();
  writer.wait_merging_threads();
  const uint64_t merged_bytes = folder_bytes(dir);
  std::printf("%s after merges: secs=%.3f merges=%zu segments=%zu index_bytes_on_disk=%llu (%.2f x text)\n",
              engine.c_str(), seconds_since(merge_start), writer.segment_updater().num_merges_done(),
              index.searchable_segment_metas()->size(), static_cast<unsigned long long>(merged_bytes),
              merged_bytes / static_cast<double>(text_bytes));
  return 0;
}

int run_small(const std::filesystem::path& dir, int count) {
  auto fs = std::make_shared<CountingFileSystem>();
  Index index = fresh_index(dir, fs);
  IndexWriter writer = IndexWriter::open(index, 1, kProgramBudget).value();
  const uint64_t fsyncs_before = fs->fsyncs;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i) {
    CompactDoc doc;
    (void)doc.add_text(Field(0), "page " + std::to_string(i) + " a few words of a small wiki page");
    (void)doc.add_text(Field(1), "pages/" + std::to_string(i) + ".md");
    if (!writer.add_document(std::move(doc)) || !writer.commit()) return 1;
  }
  const double secs = seconds_since(start);
  const uint64_t fsyncs = fs->fsyncs - fsyncs_before;
  writer.wait_merging_threads();
  std::printf("teralith small commits: docs=%d commits=%d secs=%.3f commits_per_s=%.1f fsyncs_per_commit=%.2f\n", count,
              count, secs, count / secs, static_cast<double>(fsyncs) / count);
  std::printf("teralith small commits: segments=%zu merges=%zu index_bytes_on_disk=%llu peak_rss_MB=%.1f\n",
              index.searchable_segment_metas()->size(), writer.segment_updater().num_merges_done(),
              static_cast<unsigned long long>(folder_bytes(dir)), peak_rss_mb());
  return 0;
}

// Microseconds per 4 KiB page of fresh memory written once: faulted in on first touch, or
// mapped with all its pages at once. Negative when the system refuses the memory.
double fresh_page_us(bool populate) {
  constexpr size_t kBytes = size_t{64} << 20;
  constexpr size_t kPage = 4096;
  const Clock::time_point start = Clock::now();
  void* p = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0),
                 -1, 0);
  if (p == MAP_FAILED) return -1;
  auto* bytes = static_cast<volatile uint8_t*>(p);
  for (size_t i = 0; i < kBytes; i += kPage) bytes[i] = 1;
  const double us = seconds_since(start) * 1e6 / (kBytes / kPage);
  munmap(p, kBytes);
  return us;
}

// Milliseconds of the fsync of a new 512 KiB file in `dir`, the median of 9.
double median_fsync_ms(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const std::vector<uint8_t> content(512 * 1024, 'x');
  std::vector<double> ms;
  for (int i = 0; i < 9; ++i) {
    const std::filesystem::path file = dir / ("floor-" + std::to_string(i));
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0) return -1;
    const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    const Clock::time_point start = Clock::now();
    const bool synced = written && ::fsync(fd) == 0;
    ms.push_back(seconds_since(start) * 1e3);
    ::close(fd);
    std::filesystem::remove(file);
    if (!synced) return -1;
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// What the platform alone costs the index run.
int run_floor(const std::filesystem::path& dir) {
  std::printf("platform floor: fresh_memory_us_per_4KiB=%.1f populated_us_per_4KiB=%.1f fsync_ms_median=%.1f "
              "(512 KiB files, 9 runs)\n",
              fresh_page_us(false), fresh_page_us(true), median_fsync_ms(dir));
  return 0;
}

}  // namespace
}  // namespace teralith

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "index" && argc == 5) return teralith::run_index(argv[2], argv[3], std::stoul(argv[4]));
  if (mode == "small" && argc == 4) return teralith::run_small(argv[2], std::stoi(argv[3]));
  if (mode == "floor" && argc == 3) return teralith::run_floor(argv[2]);
  std::fprintf(stderr, "usage: %s index EN_NPM_DOCS DIR WORKERS | small DIR COUNT | floor DIR\n", argv[0]);
  return 2;
}
