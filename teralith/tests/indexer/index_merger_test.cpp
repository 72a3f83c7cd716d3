// Merging real segments: the merged segment holds exactly the alive documents of its
// sources, stacked in source order, each with its terms, postings, positions, norms, fast
// value and stored text; deleted documents never come back; document stores are copied
// block for block only where that keeps the merged store right; and a merge whose files
// cannot be written reports the failure.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "index/inverted_index_reader.hpp"
#include "indexer/segment_serializer.hpp"
#include "posix_file/fault_injecting_file_system.hpp"
#include "support/ram_index.hpp"
#include "support/segment_fixture.hpp"
#include "teralith/index/segment_reader.hpp"
#include "teralith/indexer/index_merger.hpp"
#include "test_support/temp_dir.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
namespace {

using fw::testing::TempDir;
using testing::body_field;

struct Source {
  std::vector<std::string> docs;
  std::vector<uint32_t> deleted;
};

// A document the merged segment must hold: its text, and its number in its source (the
// fixture's fast field "rank").
struct ModelDoc {
  std::string text;
  uint64_t rank;
};

std::vector<ModelDoc> alive_docs(const std::vector<Source>& sources) {
  std::vector<ModelDoc> out;
  for (const Source& s : sources) {
    const std::set<uint32_t> deleted(s.deleted.begin(), s.deleted.end());
    for (uint32_t d = 0; d < s.docs.size(); ++d) {
      if (!deleted.contains(d)) out.push_back({s.docs[d], d});
    }
  }
  return out;
}

std::vector<Segment> write_sources(const Index& index, const std::vector<Source>& sources) {
  std::vector<Segment> out;
  for (const Source& s : sources) out.push_back(index.segment(testing::write_segment(index, s.docs, s.deleted, 1)));
  return out;
}

// What the merge job does: open, write into a fresh segment, give its meta.
Result<SegmentMeta> merge(const Index& index, const std::vector<Segment>& segments) {
  IndexMerger merger = FW_TRY(IndexMerger::open(index.schema(), segments));
  const Segment target = index.new_segment();
  SegmentSerializer serializer = FW_TRY(SegmentSerializer::for_segment(target));
  const uint32_t max_doc = FW_TRY(std::move(merger).write(std::move(serializer)));
  return target.meta().with_max_doc(max_doc);
}

std::vector<Segment> committed_segments(const Index& index) {
  const std::vector<SegmentMeta> metas = index.searchable_segment_metas().value();
  std::vector<Segment> out;
  for (const SegmentMeta& m : metas) out.push_back(index.segment(m));
  return out;
}

std::string bytes_text(std::span<const uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// Checks every component of the merged segment against the documents it must hold.
void expect_segment_holds(const Index& index, const SegmentMeta& meta, const std::vector<ModelDoc>& docs) {
  auto reader = SegmentReader::open(index.segment(meta));
  ASSERT_TRUE(reader) << reader.error().display();
  ASSERT_EQ(reader->max_doc(), docs.size());
  EXPECT_FALSE(reader->alive_bitset());

  // term -> doc -> positions, and the field's total length
  std::map<std::string, std::map<DocId, std::vector<uint32_t>>> model;
  uint64_t tokens = 0;
  auto store = reader->get_store_reader(4);
  ASSERT_TRUE(store);
  auto rank = reader->fast_fields().column_opt<uint64_t>("rank");
  ASSERT_TRUE(rank && *rank);
  auto norms = reader->get_fieldnorms_reader(body_field());
  ASSERT_TRUE(norms);
  for (DocId d = 0; d < docs.size(); ++d) {
    const auto words = testing::words_of(docs[d].text);
    for (uint32_t p = 0; p < words.size(); ++p) model[words[p]][d].push_back(p);
    tokens += words.size();
    auto stored = store->get(d);
    ASSERT_TRUE(stored) << stored.error().display();
    EXPECT_EQ(stored->get_first(body_field())->as_str().value_or("?"), docs[d].text) << "doc " << d;
    EXPECT_EQ((*rank)->first(d), std::optional<uint64_t>(docs[d].rank)) << "doc " << d;
    EXPECT_EQ(norms->fieldnorm_id(d), fieldnorm_to_id(static_cast<uint32_t>(words.size()))) << "doc " << d;
  }

  auto inverted = reader->inverted_index(body_field());
  ASSERT_TRUE(inverted);
  EXPECT_EQ((*inverted)->total_num_tokens(), tokens);
  // Exactly the terms of the alive documents: none of a deleted document survives.
  std::set<std::string> terms;
  auto stream = (*inverted)->terms().stream();
  ASSERT_TRUE(stream);
  while (stream->advance().value()) terms.insert(bytes_text(stream->key()));
  std::set<std::string> model_terms;
  for (const auto& [term, _] : model) model_terms.insert(term);
  EXPECT_EQ(terms, model_terms);

  for (const auto& [term, by_doc] : model) {
    const TermInfo info = *(*inverted)->get_term_info(Term::from_field_text(body_field(), term)).value();
    EXPECT_EQ(info.doc_freq, by_doc.size()) << term;
    auto postings = (*inverted)->read_postings_from_terminfo(info, IndexRecordOption::WithFreqsAndPositions);
    ASSERT_TRUE(postings);
    std::map<DocId, std::vector<uint32_t>> got;
    for (DocId d = postings->doc(); d != DOC_END; d = postings->advance()) {
      std::vector<uint32_t> positions;
      ASSERT_TRUE(postings->positions(positions));
      EXPECT_EQ(postings->term_freq(), positions.size());
      got[d] = positions;
    }
    EXPECT_EQ(got, by_doc) << "term " << term;
  }
}

void merge_and_check(const Index& index, const std::vector<Source>& sources) {
  auto merged = merge(index, write_sources(index, sources));
  ASSERT_TRUE(merged) << merged.error().display();
  expect_segment_holds(index, *merged, alive_docs(sources));
}

TEST(IndexMerger, StacksAliveDocumentsInSourceOrder) {
  TempDir dir;
  const Index index = testing::create_index(dir.path());
  // A: doc 1 deleted; Z: everything deleted; B: no deletes.
  const std::vector<Source> sources = {
      {{"a0 x", "a1 x", "a2 x y"}, {1}}, {{"z0 x", "z1"}, {0, 1}}, {{"b0 y", "b1 x x"}, {}}};
  const std::vector<Segment> segments = write_sources(index, sources);
  auto merger = IndexMerger::open(index.schema(), segments);
  ASSERT_TRUE(merger) << merger.error().display();
  // Z has no alive document: it is not opened and takes no ordinal.
  ASSERT_EQ(merger->readers().size(), 2u);
  EXPECT_EQ(merger->readers()[1].segment_id(), segments[2].id());
  EXPECT_EQ(merger->max_doc(), 4u);
  auto merged = merge(index, segments);
  ASSERT_TRUE(merged) << merged.error().display();
  EXPECT_EQ(merged->max_doc(), 4u);
  expect_segment_holds(index, *merged, {{"a0 x", 0}, {"a2 x y", 2}, {"b0 y", 0}, {"b1 x x", 1}});
}

TEST(IndexMerger, CustomAliveSetsDeleteMore) {
  const Index index = testing::ram_index(testing::body_schema());
  const std::vector<Segment> segments = write_sources(index, {{{"p q", "q", "p p"}, {2}}, {{"r", "q r"}, {}}});
  std::vector<std::optional<common::AliveBitSet>> alive(2);
  const std::vector<uint32_t> gone = {0};
  alive[0] = common::AliveBitSet::from_deleted_docs(gone, 3);
  auto merger = IndexMerger::open_with_custom_alive_set(index.schema(), segments, alive);
  ASSERT_TRUE(merger) << merger.error().display();
  const Segment target = index.new_segment();
  auto max_doc = std::move(*merger).write(std::move(*SegmentSerializer::for_segment(target)));
  ASSERT_TRUE(max_doc) << max_doc.error().display();
  expect_segment_holds(index, target.meta().with_max_doc(*max_doc), {{"q", 1}, {"r", 0}, {"q r", 1}});

  // A set that does not describe its segment, or a missing one, is refused.
  alive[0] = common::AliveBitSet::from_deleted_docs(gone, 4);
  auto wrong_size = IndexMerger::open_with_custom_alive_set(index.schema(), segments, alive);
  ASSERT_FALSE(wrong_size);
  EXPECT_EQ(wrong_size.error().kind(), TeralithError::Kind::InvalidArgument);
  alive.pop_back();
  EXPECT_FALSE(IndexMerger::open_with_custom_alive_set(index.schema(), segments, alive));
}

TEST(IndexMerger, NothingAliveGivesAnEmptySegment) {
  const Index index = testing::ram_index(testing::body_schema());
  merge_and_check(index, {{{"a", "b"}, {0, 1}}});
  merge_and_check(index, {});
}

// Random segments with random deletes against the model; every document carries a word
// of its own, so a deleted document that came back would show in the term dictionary.
TEST(IndexMerger, RandomMergesMatchTheModel) {
  std::mt19937 rng(20261217);
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    std::vector<Source> sources(1 + rng() % 4);
    const bool any_deletes = round % 3 != 0;
    for (size_t s = 0; s < sources.size(); ++s) {
      // Now and then a source large enough for full blocks of 128 documents per term.
      const size_t n = rng() % 5 == 0 ? 150 + rng() % 200 : rng() % 20;
      for (size_t d = 0; d < n; ++d) {
        std::string text = "u" + std::to_string(s) + "_" + std::to_string(d);
        for (size_t w = rng() % 9; w > 0; --w) text += " w" + std::to_string(rng() % 6);
        sources[s].docs.push_back(text);
        if (any_deletes && rng() % 3 == 0) sources[s].deleted.push_back(static_cast<uint32_t>(d));
      }
    }
    merge_and_check(testing::ram_index(testing::body_schema()), sources);
  }
}

TEST(MergedDocCount, RefusesTwoToThe31Documents) {
  EXPECT_EQ(check_merged_doc_count(0).value(), 0u);
  EXPECT_EQ(check_merged_doc_count(2'147'483'647).value(), 2'147'483'647u);
  for (uint64_t n : {uint64_t{2'147'483'648}, uint64_t{1} << 40}) {
    auto r = check_merged_doc_count(n);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), TeralithError::Kind::InvalidArgument);
    EXPECT_EQ(r.error().text(), "The segment resulting from this merge would have " + std::to_string(n) +
                                    " docs,which exceeds the limit 2147483648.");
  }
}

// Each document fills a block of its own. The first source (one document) is always
// re-added, so its block is closed before a stacked second source: the merged store's
// first block then holds 1 document; re-added, it shares the block with the next one.
TEST(IndexMerger, StacksOnlyLongStoresWithoutDeletes) {
  struct Case {
    const char* what;
    size_t blocks;
    std::vector<uint32_t> deleted;
    bool dedicated_thread;
    bool stacked;
  };
  const std::vector<Case> cases = {
      {"six blocks, no deletes", 6, {}, false, true},
      {"six blocks, compressor thread", 6, {}, true, true},
      {"five blocks", 5, {}, false, false},
      {"six blocks with a delete", 7, {3}, false, false},
  };
  const std::string filler(40, 'f');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IndexSettings settings;
    settings.docstore_blocksize = 16;
    settings.docstore_compress_dedicated_thread = c.dedicated_thread;
    const Index index = testing::ram_index(testing::body_schema(), settings);
    Source big;
    for (size_t i = 0; i < c.blocks; ++i) big.docs.push_back("d" + std::to_string(i) + " " + filler);
    big.deleted = c.deleted;
    const std::vector<Source> sources = {{{"s"}, {}}, big};
    auto merged = merge(index, write_sources(index, sources));
    ASSERT_TRUE(merged) << merged.error().display();
    expect_segment_holds(index, *merged, alive_docs(sources));
    auto store = SegmentReader::open(index.segment(*merged))->get_store_reader(1);
    ASSERT_TRUE(store);
    const std::vector<Checkpoint> checkpoints = store->block_checkpoints().value();
    ASSERT_FALSE(checkpoints.empty());
    EXPECT_EQ(checkpoints[0].end_doc == 1, c.stacked);
    EXPECT_EQ(checkpoints.back().end_doc, alive_docs(sources).size());
  }
}

// Every file-system call of a merge fails in turn: the merge reports the failure, and a
// merge that reports success wrote a complete segment. (A failed close of a file already
// flushed loses nothing, so it may go unreported.)
TEST(IndexMerger, EveryFailedCallIsReported) {
  using posix_file::Op;
  const std::vector<Source> sources = {{{"a b", "b c", "c d a"}, {1}}, {{"d", "a a"}, {}}};
  TempDir dir;
  {
    const Index index = testing::create_index(dir.path());
    const std::vector<Segment> segments = write_sources(index, sources);
    testing::commit(index, {segments[0].meta(), segments[1].meta()}, 1);
  }
  auto fs = std::make_shared<posix_file::FaultInjectingFileSystem>();
  auto open_faulty = [&] {
    auto d = MmapDirectory::open(dir.path(), fs).value();
    return open_index_checking_schema(std::make_unique<MmapDirectory>(std::move(d)), testing::body_schema()).value();
  };
  std::array<int, posix_file::kOpCount> calls{};
  {
    const Index index = open_faulty();
    const std::vector<Segment> segments = committed_segments(index);
    fs->clear_faults();
    ASSERT_TRUE(merge(index, segments));
    for (int op = 0; op < posix_file::kOpCount; ++op) calls[op] = fs->calls(static_cast<Op>(op));
  }
  ASSERT_GT(calls[static_cast<size_t>(Op::write)], 0);
  for (Op op : {Op::open, Op::write, Op::fsync, Op::close, Op::rename}) {
    for (int n = 1; n <= calls[static_cast<size_t>(op)]; ++n) {
      SCOPED_TRACE(::testing::Message() << "call " << n << " of kind " << static_cast<int>(op));
      const Index index = open_faulty();
      const std::vector<Segment> segments = committed_segments(index);
      fs->clear_faults();
      fs->fail(op, n);
      auto merged = merge(index, segments);
      fs->clear_faults();
      if (op != Op::close) {
        EXPECT_FALSE(merged);
      }
      if (merged) expect_segment_holds(index, *merged, alive_docs(sources));
    }
  }
}

}  // namespace
}  // namespace teralith
