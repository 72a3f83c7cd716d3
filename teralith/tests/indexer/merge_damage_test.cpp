// Merging a segment whose files are damaged (truncated, or a bit flipped): the merge
// reports an error or writes a segment that reads back whole, and never crashes or reads
// outside a file (the sanitizer build checks the reads).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/inverted_index_reader.hpp"
#include "indexer/segment_serializer.hpp"
#include "support/damage.hpp"
#include "support/ram_index.hpp"
#include "support/segment_fixture.hpp"
#include "teralith/indexer/index_merger.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
namespace {

Result<Segment> merge_into_new(const Index& index, const std::vector<Segment>& segments) {
  IndexMerger merger = FW_TRY(IndexMerger::open(index.schema(), segments));
  const Segment target = index.new_segment();
  SegmentSerializer serializer = FW_TRY(SegmentSerializer::for_segment(target));
  const uint32_t max_doc = FW_TRY(std::move(merger).write(std::move(serializer)));
  return target.with_max_doc(max_doc);
}

// Reads every term's postings with positions, every stored document and fast value. A
// document whose stored bytes were damaged inside a block that still decompresses is
// copied as it is (merges move stored documents without decoding them), so only the
// store's blocks must read back.
void read_whole(const Segment& segment) {
  auto reader = SegmentReader::open(segment);
  ASSERT_TRUE(reader) << reader.error().display();
  auto inverted = reader->inverted_index(testing::body_field());
  ASSERT_TRUE(inverted);
  auto stream = (*inverted)->terms().stream();
  ASSERT_TRUE(stream);
  std::vector<uint32_t> positions;
  while (stream->advance().value()) {
    auto postings = (*inverted)->read_postings_from_terminfo(stream->value(), IndexRecordOption::WithFreqsAndPositions);
    ASSERT_TRUE(postings);
    for (DocId d = postings->doc(); d != DOC_END; d = postings->advance()) {
      ASSERT_LT(d, reader->max_doc());
      EXPECT_TRUE(postings->positions(positions));
    }
  }
  auto store = reader->get_store_reader(2);
  ASSERT_TRUE(store);
  auto rank = reader->fast_fields().column_opt<uint64_t>("rank").value();
  for (DocId d = 0; d < reader->max_doc(); ++d) {
    EXPECT_TRUE(store->get_document_bytes(d)) << d;
    if (rank) (void)rank->first(d);
  }
}

TEST(MergeDamage, DamagedSourcesGiveErrorsOrSoundSegments) {
  std::vector<std::string> docs;
  for (int i = 0; i < 200; ++i) docs.push_back("w" + std::to_string(i % 7) + " common w" + std::to_string(i % 13));
  for (SegmentComponent c : {SegmentComponent::Terms, SegmentComponent::Store, SegmentComponent::Postings,
                             SegmentComponent::Positions, SegmentComponent::FastFields, SegmentComponent::FieldNorms,
                             SegmentComponent::Delete}) {
    SCOPED_TRACE(static_cast<int>(c));
    // A fresh index for each file: the list of managed files grows with every merge.
    const Index index = testing::ram_index(testing::body_schema());
    const std::vector<Segment> sources = {index.segment(testing::write_segment(index, docs, {5, 6}, 2)),
                                          index.segment(testing::write_segment(index, {"w1 other", "common"}))};
    const Directory& dir = index.directory();
    const std::string path = sources[0].meta().relative_path(c);
    const std::vector<uint8_t> good = dir.atomic_read(path).value();
    size_t failures = 0;
    testing::for_each_damaged_copy(good, [&](const std::vector<uint8_t>& bad) {
      ASSERT_TRUE(dir.atomic_write(path, bad));
      auto merged = merge_into_new(index, sources);
      if (!merged) {
        ++failures;
        return;
      }
      read_whole(*merged);
    }, std::max<size_t>(1, good.size() / 6));
    EXPECT_GT(failures, 0u);
  }
}

}  // namespace
}  // namespace teralith
