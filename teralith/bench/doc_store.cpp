// Document store and index reader figures on a real corpus, one core, medians of five
// interleaved runs:
//   - write throughput (MB/s of stored documents) of the store, inline and with its
//     compressor thread, beside raw liblz4 compressing the very same uncompressed blocks;
//   - random single-document fetch latency (p50, p99) with the block cache cold (every
//     fetch decompresses) and warm (every block cached);
//   - time to open an index reader on a folder of segments and to reload after a commit.
//
//   teralith_bench_doc_store EN_NPM_DOCS
// EN_NPM_DOCS is the bench kit's en-npm corpus file (see its README).

#include <lz4.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench_support/kit_files.hpp"
#include "bench_support/timing.hpp"
#include "postings/inverted_index_serializer.hpp"
#include "store/compressors.hpp"
#include "teralith/directory/managed_directory.hpp"
#include "teralith/directory/mmap_directory.hpp"
#include "teralith/index/index_meta.hpp"
#include "teralith/reader/index_reader.hpp"
#include "teralith/schema/document_serializer.hpp"
#include "teralith/store/store_reader.hpp"
#include "teralith/store/store_writer.hpp"

namespace teralith {
namespace {

using Bytes = std::vector<uint8_t>;
using fw::bench::Clock;
using fw::bench::median;
using fw::bench::seconds_since;

// Title and body of each record of the kit's corpus.
std::vector<std::pair<std::string, std::string>> read_corpus(const char* path) {
  std::vector<std::pair<std::string, std::string>> docs;
  // The record comes by non-const reference, so its strings are moved out instead of copied.
  fw::bench::read_corpus(path, [&](fw::bench::CorpusRecord& r) { docs.emplace_back(std::move(r.title), std::move(r.body)); });
  return docs;
}

// Title must be added first and body second, because stored_forms writes them as fields 0 and 1.
Schema corpus_schema() {
  SchemaBuilder b;
  b.add_text_field("title", TextOptions() | STORED);
  b.add_text_field("body", TextOptions() | STORED);
  return std::move(b).build();
}

// Serializes the documents ahead of time, so the write timings cover the store alone and not the
// building of documents.
std::vector<Bytes> stored_forms(const std::vector<std::pair<std::string, std::string>>& docs, const Schema& schema) {
  std::vector<Bytes> out;
  for (const auto& [title, body] : docs) {
    CompactDoc doc;
    (void)doc.add_text(Field(0), title);
    (void)doc.add_text(Field(1), body);
    Bytes bytes;
    (void)BinaryDocumentSerializer(bytes, schema).serialize_doc(doc);
    out.push_back(std::move(bytes));
  }
  return out;
}

// Writes the documents to a store in memory. `thread` chooses between compressing inline and on
// the compressor thread; the other settings are the same, so the two timings can be compared. The
// writer is closed before `out` is returned, since the store is complete only then.
Bytes write_store(const std::vector<Bytes>& docs, bool thread) {
  Bytes out;
  out.reserve(16 << 20);  // the output's own growth is not the store's cost
  auto w = StoreWriter::create(std::make_unique<common::BufWriter>(std::make_unique<common::VecWriter>(out)),
                               Compressor::Lz4, 16384, thread);
  for (const auto& d : docs) (void)w->store_bytes(d);
  (void)std::move(*w).close();
  return out;
}

// The uncompressed blocks of a store, as the writer handed them to the compressor.
std::vector<Bytes> uncompressed_blocks(const StoreReader& reader) {
  std::vector<Bytes> blocks;
  const std::vector<Checkpoint> checkpoints = reader.block_checkpoints().value();
  for (const Checkpoint& c : checkpoints) {
    const auto b = reader.read_block(c).value();
    blocks.emplace_back(b.begin(), b.end());
  }
  return blocks;
}

double raw_lz4_seconds(const std::vector<Bytes>& blocks) {
  // One buffer, large enough for the worst case of a 16 MiB input, is allocated before the clock
  // starts and overwritten by each block. That leaves only compression in the timing.
  std::vector<char> out(LZ4_compressBound(1 << 24));
  const auto start = Clock::now();
  size_t total = 0;
  for (const auto& b : blocks) {
    total += static_cast<size_t>(LZ4_compress_default(reinterpret_cast<const char*>(b.data()), out.data(),
                                                      static_cast<int>(b.size()), static_cast<int>(out.size())));
  }
  const double s = seconds_since(start);
  // LZ4_compress_default returns 0 on failure, so the sum stays 0 only if no block was compressed.
  if (total == 0) std::puts("lz4 produced nothing");
  return s;
}

// Prints the p50 and p99 time of 20000 single-document fetches. `cache` is the reader's block
// cache size, and `prewarm` reads each document once, untimed, to fill it. `num_docs` must not be
// 0, because it is the divisor that picks a document; run() returns early on an empty corpus.
void fetch_latencies(const Bytes& store, size_t cache, bool prewarm, size_t num_docs, const char* label) {
  auto reader = StoreReader::open(common::FileSlice(store), cache).value();
  // The fixed seed gives the cold and warm calls the same sequence of documents, so they differ
  // only in the cache.
  std::mt19937 rng(42);
  if (prewarm) {
    for (DocId d = 0; d < num_docs; ++d) (void)reader.get_document_bytes(d);
  }
  std::vector<double> ns;
  for (int i = 0; i < 20000; ++i) {
    const DocId d = static_cast<DocId>(rng() % num_docs);
    const auto start = Clock::now();
    auto bytes = reader.get_document_bytes(d);
    // The clock is read before the result is checked or stored, which keeps that work out of the
    // sample.
    ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    if (!bytes) std::puts("fetch failed");
  }
  std::sort(ns.begin(), ns.end());
  // The samples are sorted, so percentiles are plain positions: of 20000, p50 is at index 10000
  // and p99 at 19800. Dividing by 1000 turns nanoseconds into microseconds.
  std::printf("fetch %-5s  p50 %8.1f us  p99 %8.1f us\n", label, ns[ns.size() / 2] / 1000, ns[ns.size() * 99 / 100] / 1000);
}

// A segment with only stored documents (its inverted index has no field).
SegmentMeta write_store_segment(const Index& index, const std::vector<Bytes>& docs) {
  // The segment's document count is set from the same list that fills the store and the columnar
  // file, so the three agree.
  const Segment segment = index.new_segment().with_max_doc(static_cast<uint32_t>(docs.size()));
  (void)InvertedIndexSerializer::open(segment, nullptr)->close();
  (void)CompositeWrite(std::move(*segment.open_write(SegmentComponent::FieldNorms))).close();
  // A columnar file with no column: an empty file is not one, and the reader refuses it.
  auto fast = std::move(*segment.open_write(SegmentComponent::FastFields));
  (void)columnar::ColumnarWriter().serialize(static_cast<uint32_t>(docs.size()), *fast);
  (void)common::terminate(std::move(fast));
  auto w = StoreWriter::create(std::move(*segment.open_write(SegmentComponent::Store)), Compressor::Lz4, 16384, false);
  for (const auto& d : docs) (void)w->store_bytes(d);
  (void)std::move(*w).close();
  return segment.meta();
}

// Times opening a reader on eight segments and reloading it after a ninth is added, in five runs
// that each start from an emptied folder. Segment files are written first and the metas naming
// them are saved afterwards, so a reader does not find a segment listed before its files exist.
void reader_open_and_reload(const std::vector<Bytes>& docs, const Schema& schema) {
  const auto folder = std::filesystem::temp_directory_path() / "teralith-bench-reader";
  std::vector<double> open_s, reload_s;
  for (int run = 0; run < 5; ++run) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    auto managed = ManagedDirectory::wrap(std::make_unique<MmapDirectory>(MmapDirectory::open(folder).value())).value();
    (void)save_new_metas(schema, IndexSettings{}, managed);
    const Index index = Index::open_from_metas(std::move(managed), IndexMeta::with_schema(schema), SegmentMetaInventory());
    IndexMeta meta = IndexMeta::with_schema(schema);
    // Integer division makes the eight segments equal and leaves out a remainder: 1003 documents
    // give 125 each, and the last 3 are not used.
    const size_t per = docs.size() / 8;
    for (size_t s = 0; s < 8; ++s) {
      meta.segments.push_back(write_store_segment(
          index, std::vector<Bytes>(docs.begin() + static_cast<long>(s * per), docs.begin() + static_cast<long>((s + 1) * per))));
    }
    (void)save_metas(meta, index.directory());
    auto start = Clock::now();
    // With the manual policy the reader changes only when reload() is called, so the reload timed
    // below is the one that picks up the new segment.
    auto reader = index.reader_builder().reload_policy(ReloadPolicy::Manual).try_into();
    open_s.push_back(seconds_since(start));
    if (!reader) {
      std::printf("index reader: open failed: %s\n", reader.error().display().c_str());
      return;
    }
    // The ninth segment and its metas are written before the clock restarts, so the figure covers
    // the reload and not the commit.
    meta.segments.push_back(write_store_segment(index, std::vector<Bytes>(docs.begin(), docs.begin() + 100)));
    (void)save_metas(meta, index.directory());
    start = Clock::now();
    if (!reader->reload()) std::puts("reload failed");
    reload_s.push_back(seconds_since(start));
  }
  std::filesystem::remove_all(folder);
  std::printf("index reader: open (8 segments) %.3f ms, reload after a commit (9 segments) %.3f ms\n",
              median(open_s) * 1000, median(reload_s) * 1000);
}

// Runs the measurements in order and prints them. The first store is written untimed; its blocks
// feed the raw lz4 figure, and the store itself serves the fetch tests. Returns 1 when the corpus
// holds no documents.
int run(const char* corpus) {
  const auto docs = read_corpus(corpus);
  if (docs.empty()) {
    std::fprintf(stderr, "no documents in %s\n", corpus);
    return 1;
  }
  const Schema schema = corpus_schema();
  const auto stored = stored_forms(docs, schema);
  double mb = 0;
  // Megabytes here are 10^6 bytes of stored form, and each write rate below divides this one total
  // by its median time.
  for (const auto& d : stored) mb += static_cast<double>(d.size()) / 1e6;
  const Bytes store = write_store(stored, false);
  const auto blocks = uncompressed_blocks(StoreReader::open(common::FileSlice(store), 0).value());
  std::printf("corpus: %zu documents, %.1f MB stored form, %zu blocks, store %.1f MB\n", docs.size(), mb, blocks.size(),
              static_cast<double>(store.size()) / 1e6);
  std::vector<double> inline_s, thread_s, lz4_s;
  // The three variants take turns within each round, so a slow drift of the machine touches them
  // alike, and the medians drop single outliers.
  for (int run = 0; run < 5; ++run) {
    auto start = Clock::now();
    (void)write_store(stored, false);
    inline_s.push_back(seconds_since(start));
    start = Clock::now();
    (void)write_store(stored, true);
    thread_s.push_back(seconds_since(start));
    lz4_s.push_back(raw_lz4_seconds(blocks));
  }
  // The percentage printed below is then the ratio of the times: 0.5 s for raw lz4 against 1.0 s
  // inline gives 50 %.
  const double raw = mb / median(lz4_s);
  std::printf("write: store inline %.0f MB/s (%.0f %% of raw lz4), with compressor thread %.0f MB/s, raw liblz4 %.0f MB/s\n",
              mb / median(inline_s), 100 * (mb / median(inline_s)) / raw, mb / median(thread_s), raw);
  fetch_latencies(store, 0, false, docs.size(), "cold");
  // The cache has room for more blocks than the store holds, so after prewarming no timed fetch
  // has to decompress.
  fetch_latencies(store, blocks.size() + 1, true, docs.size(), "warm");
  reader_open_and_reload(stored, schema);
  return 0;
}

}  // namespace
}  // namespace teralith

int main(int argc, char** argv) {
  // A missing argument exits with 2, which a script can tell from the 1 that run() returns for an
  // empty corpus.
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s EN_NPM_DOCS\n", argv[0]);
    return 2;
  }
  return teralith::run(argv[1]);
}
