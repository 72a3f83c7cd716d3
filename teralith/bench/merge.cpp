// Merging eight segments of 10,000 documents (what the log merge policy proposes for a
// level of small segments) in memory: documents and text megabytes per second, without
// deletes (document stores stacked, fast fields in stacked order) and with one document
// in ten deleted (everything re-blocked and shuffled). Fixed seed, so runs compare.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "indexer/add_operation.hpp"
#include "indexer/segment_serializer.hpp"
#include "indexer/segment_writer.hpp"
#include "teralith/directory/ram_directory.hpp"
#include "teralith/index/index_meta.hpp"
#include "teralith/indexer/index_merger.hpp"

namespace {

using namespace teralith;

constexpr uint32_t kSegments = 8;
constexpr uint32_t kDocsPerSegment = 10'000;

// The order of the add calls matters: build_sources fills the fields by number, Field(0) as body,
// Field(1) as path and Field(2) as rank, so a field put in between shifts those numbers.
Schema bench_schema() {
  SchemaBuilder b;
  b.add_text_field("body", TextOptions().set_indexing_options(TextFieldIndexing().set_index_option(
                               IndexRecordOption::WithFreqsAndPositions)));
  b.add_text_field("path", TextOptions() | STORED);
  NumericOptions fast;
  fast.fast = true;
  b.add_field(FieldEntry("rank", FieldType::u64(fast)));
  return std::move(b).build();
}

// The segments' files live in the index's RAM directory, so the index must stay alive as long as
// the segments are merged.
struct Sources {
  Index index;
  std::vector<Segment> segments;
  uint64_t text_bytes = 0;
};

// Words drawn from a skewed vocabulary of 20,000, about 80 per document.
Sources build_sources() {
  const Schema schema = bench_schema();
  auto managed = ManagedDirectory::wrap(std::make_unique<RamDirectory>()).value();
  (void)save_new_metas(schema, {}, managed);
  Sources s{Index::open_from_metas(std::move(managed), IndexMeta::with_schema(schema, {}), SegmentMetaInventory()), {}};
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (uint32_t seg = 0; seg < kSegments; ++seg) {
    auto writer = SegmentWriter::for_segment(50'000'000, s.index.new_segment()).value();
    for (uint32_t d = 0; d < kDocsPerSegment; ++d) {
      std::string text;
      // Between 40 and 119 words, since the remainder runs from 0 to 79.
      for (int w = 40 + static_cast<int>(rng() % 80); w > 0; --w) {
        // Multiplying three draws from [0, 1) crowds the numbers towards zero, which makes
        // low-numbered words frequent and high ones rare: draws of 0.5 each give 20,000 * 0.125,
        // the word "w2500".
        text += "w" + std::to_string(static_cast<uint64_t>(20'000 * unit(rng) * unit(rng) * unit(rng))) + " ";
      }
      s.text_bytes += text.size();
      CompactDoc doc;
      (void)doc.add_text(Field(0), text);
      (void)doc.add_text(Field(1), "pages/" + std::to_string(seg) + "/" + std::to_string(d) + ".md");
      (void)doc.push_field_value(Field(2), OwnedValue::u64(d));
      (void)writer.add_document(AddOperation{d, std::move(doc)});
    }
    // Taken before finalize, which consumes the writer; the document count has to be carried along
    // in the segment for the merger to read.
    const Segment segment = writer.segment().with_max_doc(writer.max_doc());
    (void)std::move(writer).finalize();
    s.segments.push_back(segment);
  }
  return s;
}

// Built on the first call and then shared by both benchmarks; run_merges calls this ahead of its
// timed loop, so the build is not measured.
const Sources& sources() {
  static const Sources s = build_sources();
  return s;
}

void run_merges(benchmark::State& state, bool with_deletes) {
  const Sources& s = sources();
  // Entries left empty put no custom deletes on their segment.
  std::vector<std::optional<common::AliveBitSet>> alive(s.segments.size());
  if (with_deletes) {
    std::vector<uint32_t> deleted;
    // Documents 0, 10, up to 9,990: 1,000 deleted per segment, leaving 72,000 of the 80,000 to
    // merge.
    for (uint32_t d = 0; d < kDocsPerSegment; d += 10) deleted.push_back(d);
    for (auto& a : alive) a = common::AliveBitSet::from_deleted_docs(deleted, kDocsPerSegment);
  }
  uint64_t docs = 0;
  for (auto _ : state) {
    auto merger = IndexMerger::open_with_custom_alive_set(s.index.schema(), s.segments, alive).value();
    const Segment target = s.index.new_segment();
    auto merged = std::move(merger).write(SegmentSerializer::for_segment(target).value());
    if (!merged) state.SkipWithError(merged.error().display().c_str());
    docs += merged.value_or(0);
    // Deleting the merged files is kept off the clock, and keeps them from piling up in memory
    // from one iteration to the next.
    state.PauseTiming();
    for (const std::string& file : target.meta().list_files()) (void)s.index.directory().delete_file(file);
    state.ResumeTiming();
  }
  // Counts the body text of all source documents, deleted ones included, whereas the docs counter
  // adds up what the merges return.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.text_bytes));
  state.counters["docs"] = benchmark::Counter(static_cast<double>(docs), benchmark::Counter::kIsRate);
}

void BM_MergeEightSegments(benchmark::State& state) { run_merges(state, false); }
void BM_MergeEightSegmentsTenthDeleted(benchmark::State& state) { run_merges(state, true); }

BENCHMARK(BM_MergeEightSegments)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MergeEightSegmentsTenthDeleted)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
