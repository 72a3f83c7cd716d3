// Postings merged from hand-made segments: fields without norms, fields read without
// frequencies, terms whose sources disagree on frequencies, and damaged posting lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/inverted_index_reader.hpp"
#include "indexer/segment_serializer.hpp"
#include "support/ram_index.hpp"
#include "support/segment_fixture.hpp"
#include "teralith/indexer/index_merger.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
namespace {

// "body": text with positions and no norms; "id": an indexed u64 (postings without
// frequencies).
Schema plain_schema() {
  SchemaBuilder b;
  b.add_text_field("body", TextOptions().set_indexing_options(
                               TextFieldIndexing()
                                   .set_index_option(IndexRecordOption::WithFreqsAndPositions)
                                   .set_fieldnorms(false)));
  NumericOptions indexed;
  indexed.indexed = true;
  b.add_field(FieldEntry("id", FieldType::u64(indexed)));
  return std::move(b).build();
}
// Field numbers follow the order in which plain_schema adds its fields, so a field added ahead of
// these two would shift both.
constexpr Field kBody(0);
constexpr Field kId(1);

// write_field passes terms and documents on in the order listed here, without sorting. Keys are
// raw bytes: the id field gets keys such as "k" rather than encoded numbers, and the tests look
// them up by the same bytes.
struct TermSpec {
  std::string key;
  std::vector<std::pair<DocId, std::vector<uint32_t>>> docs;  // positions; none without frequencies
  // Set per term instead of being taken from the field's options, so that a test can give one term
  // frequencies in one segment and none in another.
  bool freqs = true;
};

// total_tokens is recorded as given and never counted from the terms: one test records 5 for a
// field whose only posting has a single position.
struct FieldSpec {
  Field field;
  uint64_t total_tokens;
  std::vector<TermSpec> terms;
};

Result<void> write_field(InvertedIndexSerializer& postings, const FieldSpec& spec) {
  std::unique_ptr<FieldSerializer> out = FW_TRY(postings.new_field(spec.field, spec.total_tokens, nullptr));
  for (const TermSpec& t : spec.terms) {
    const auto key = std::span(reinterpret_cast<const uint8_t*>(t.key.data()), t.key.size());
    // The document count goes in before any document, so it comes from the size of the list; the
    // list must be complete by then.
    FW_TRY(out->new_term(key, static_cast<uint32_t>(t.docs.size()), t.freqs));
    for (const auto& [doc, positions] : t.docs) {
      std::vector<uint32_t> deltas;
      // Positions are written as gaps, starting again from 0 in each document: {0, 1, 2, 3}
      // becomes 0, 1, 1, 1 and {4} stays 4. They must be listed in ascending order, because the
      // subtraction is unsigned and would wrap.
      uint32_t previous = 0;
      for (uint32_t p : positions) {
        deltas.push_back(p - previous);
        previous = p;
      }
      // The term frequency is the number of positions, so a document of a term without frequencies
      // passes 0 and no gaps.
      FW_TRY(out->write_doc(doc, static_cast<uint32_t>(positions.size()), deltas));
    }
    FW_TRY(out->close_term());
  }
  FW_TRY(out->close());
  return {};
}

// A segment of `max_doc` documents with nothing stored and no fast field, holding the
// given postings.
Result<Segment> write_plain_segment(const Index& index, uint32_t max_doc, const std::vector<FieldSpec>& fields) {
  // max_doc is not checked against the postings here, which lets a test write a posting for a
  // document the segment does not have.
  const Segment segment = index.new_segment().with_max_doc(max_doc);
  SegmentSerializer serializer = FW_TRY(SegmentSerializer::for_segment(segment));
  for (const FieldSpec& f : fields) FW_TRY(write_field(serializer.postings_serializer(), f));
  FastFieldsWriter fast = FW_TRY(FastFieldsWriter::from_schema_and_tokenizer_manager(
      index.schema(), TokenizerManager::default_manager()));
  // Each document gets an empty entry in both the fast fields and the store, so that both cover
  // the same max_doc documents as the segment's meta.
  for (uint32_t d = 0; d < max_doc; ++d) {
    FW_TRY(fast.add_document(CompactDoc()));
    FW_TRY(serializer.store_writer().store(CompactDoc(), index.schema()));
  }
  FW_TRY(fast.serialize(serializer.fast_field_write()));
  // Closing consumes the serializer, so it has to follow the postings, the stored documents and
  // the fast fields, which all write through it.
  FW_TRY(std::move(serializer).close());
  return segment;
}

// Merges with `deleted[i]` removed from segment i.
Result<SegmentReader> merge(const Index& index, const std::vector<Segment>& segments,
                            const std::vector<std::vector<uint32_t>>& deleted) {
  // One entry is built per segment, so `deleted` needs a list for every segment, even if empty. An
  // empty list becomes an absent set, which leaves that segment without custom deletes.
  std::vector<std::optional<common::AliveBitSet>> alive;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (deleted[i].empty()) {
      alive.emplace_back();
    } else {
      // The set must be sized to the segment's own max_doc; the merger refuses a set made for
      // another number of documents.
      alive.push_back(common::AliveBitSet::from_deleted_docs(deleted[i], segments[i].meta().max_doc()));
    }
  }
  IndexMerger merger = FW_TRY(IndexMerger::open_with_custom_alive_set(index.schema(), segments, std::move(alive)));
  const Segment target = index.new_segment();
  SegmentSerializer serializer = FW_TRY(SegmentSerializer::for_segment(target));
  const uint32_t max_doc = FW_TRY(std::move(merger).write(std::move(serializer)));
  // The document count is known only once the merge has been written, so the reader is opened on a
  // copy of the target that carries it.
  return SegmentReader::open(target.with_max_doc(max_doc));
}

// (doc, term frequency, positions) of every document of the term.
using Posting = std::tuple<DocId, uint32_t, std::vector<uint32_t>>;
std::vector<Posting> postings_of(const SegmentReader& reader, Field field, const std::string& key) {
  auto index = reader.inverted_index(field).value();
  auto info = index->terms().get(key).value();
  // An absent term gives an empty list, so a test expecting postings fails on the comparison
  // instead of dereferencing nothing.
  if (!info) return {};
  auto postings = index->read_postings_from_terminfo(*info, IndexRecordOption::WithFreqsAndPositions).value();
  std::vector<Posting> out;
  for (DocId d = postings.doc(); d != DOC_END; d = postings.advance()) {
    std::vector<uint32_t> positions;
    EXPECT_TRUE(postings.positions(positions));
    out.emplace_back(d, postings.term_freq(), positions);
  }
  return out;
}

TEST(MergePostings, TokensWithoutNormsScaleByTheAliveShare) {
  const Index index = testing::ram_index(plain_schema());
  // 7 recorded tokens over 3 documents; with 1 deleted: 7 × 2 ÷ 3 = 4.67, truncated to 4.
  // The second source has no deletes and counts whole.
  const TermSpec a{"a", {{0, {0, 1}}, {1, {0}}, {2, {0, 1, 2, 3}}}};
  auto s0 = write_plain_segment(index, 3, {{kBody, 7, {a}}});
  // Only doc 1 has the term, yet doc 0 is alive and still takes a merged number, which is why the
  // posting ends up at 2 + 1 = 3.
  auto s1 = write_plain_segment(index, 2, {{kBody, 5, {{"a", {{1, {4}}}}}}});
  ASSERT_TRUE(s0 && s1);
  auto merged = merge(index, {*s0, *s1}, {{1}, {}});
  ASSERT_TRUE(merged) << merged.error().display();
  // The surviving postings of the first source hold 2 + 4 = 6 positions, so an expected share of 4
  // shows that the total is scaled and not recounted.
  EXPECT_EQ(merged->inverted_index(kBody).value()->total_num_tokens(), 4u + 5u);
  // Merged ids: s0 docs 0 and 2 become 0 and 1, s1's doc 1 becomes 3; positions kept.
  EXPECT_EQ(postings_of(*merged, kBody, "a"),
            (std::vector<Posting>{{0, 2, {0, 1}}, {1, 4, {0, 1, 2, 3}}, {3, 1, {4}}}));
}

TEST(MergePostings, FieldsWithoutFrequenciesStayWithout) {
  const Index index = testing::ram_index(plain_schema());
  // With doc 0 of this source deleted, "k" keeps doc 1 here and doc 0 of the next source. They
  // become merged docs 0 and 1, and the document frequency drops from 3 to 2.
  auto s0 = write_plain_segment(index, 2, {{kId, 0, {{"k", {{0, {}}, {1, {}}}, false}}}});
  auto s1 = write_plain_segment(index, 1, {{kId, 0, {{"k", {{0, {}}}, false}, {"m", {{0, {}}}, false}}}});
  ASSERT_TRUE(s0 && s1);
  auto merged = merge(index, {*s0, *s1}, {{0}, {}});
  ASSERT_TRUE(merged) << merged.error().display();
  auto index_reader = merged->inverted_index(kId).value();
  EXPECT_EQ(index_reader->record_option(), IndexRecordOption::Basic);
  EXPECT_EQ(index_reader->terms().get("k").value()->doc_freq, 2u);
  // Frequencies are requested although the field has none; the empty frequency list below shows
  // that the merge did not make any up.
  auto postings = index_reader->read_postings_from_terminfo(*index_reader->terms().get("k").value(),
                                                            IndexRecordOption::WithFreqs);
  ASSERT_TRUE(postings);
  EXPECT_TRUE(postings->block_cursor().freqs().empty());
  EXPECT_EQ(postings->doc(), 0u);
  EXPECT_EQ(postings->advance(), 1u);
}

TEST(MergePostings, TermsWithoutAliveDocumentsDisappear) {
  const Index index = testing::ram_index(plain_schema());
  // "gone" loses its only document in each source, by different routes: here a neighbour survives,
  // while the second source is deleted entirely. Doc 0 with "kept" is all that remains.
  auto s0 = write_plain_segment(index, 2, {{kBody, 2, {{"gone", {{1, {0}}}}, {"kept", {{0, {0}}}}}}});
  auto s1 = write_plain_segment(index, 1, {{kBody, 1, {{"gone", {{0, {0}}}}}}});
  ASSERT_TRUE(s0 && s1);
  auto merged = merge(index, {*s0, *s1}, {{1}, {0}});
  ASSERT_TRUE(merged) << merged.error().display();
  EXPECT_EQ(merged->max_doc(), 1u);
  auto terms = merged->inverted_index(kBody).value()->terms();
  EXPECT_EQ(terms.num_terms(), 1u);
  EXPECT_FALSE(terms.get("gone").value());
}

TEST(MergePostings, InconsistentFrequenciesAreCorruption) {
  const Index index = testing::ram_index(plain_schema());
  auto s0 = write_plain_segment(index, 1, {{kBody, 1, {{"t", {{0, {0}}}}}}});
  // The same key in the same field, now without frequencies. Both documents are alive, so both
  // posting lists meet when "t" is merged.
  auto s1 = write_plain_segment(index, 1, {{kBody, 0, {{"t", {{0, {}}}, false}}}});
  ASSERT_TRUE(s0 && s1);
  auto merged = merge(index, {*s0, *s1}, {{}, {}});
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().kind(), TeralithError::Kind::DataCorruption);
  EXPECT_NE(merged.error().display().find("Term freqs are inconsistent across segments"), std::string::npos);
}

// A posting list that names a document past its segment's end cannot be renumbered; the
// merge fails rather than drop or misplace it.
TEST(MergePostings, DocumentsBeyondTheSegmentAreCorruption) {
  const Index index = testing::ram_index(plain_schema());
  // The segment has 2 documents, so only 0 and 1 are valid, and the posting names 5.
  auto s0 = write_plain_segment(index, 2, {{kBody, 1, {{"t", {{5, {0}}}}}}});
  ASSERT_TRUE(s0);
  auto merged = merge(index, {*s0}, {{}});
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().kind(), TeralithError::Kind::DataCorruption);
}

}  // namespace
}  // namespace teralith
