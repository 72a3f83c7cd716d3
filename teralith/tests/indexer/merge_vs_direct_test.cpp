// A merge of segments written by the segment writer equals one segment written directly
// from the alive documents in merge order: the same terms and postings in every indexed
// field (text, strings, numbers, facets, JSON), the same field norms and token counts,
// the same stored bytes and the same fast values.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "indexer/segment_serializer.hpp"
#include "support/ram_index.hpp"
#include "support/segment_writer_fixture.hpp"
#include "teralith/indexer/index_merger.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
namespace {

// These numbers must match the order of the add calls in merge_schema; the two have to change
// together.
struct MergeFields {
  Field body{0}, tag{1}, count{2}, cat{3}, attrs{4}, note{5};
};

Schema merge_schema() {
  SchemaBuilder b;
  b.add_text_field("body", TextOptions().set_indexing_options(TextFieldIndexing().set_index_option(
                               IndexRecordOption::WithFreqsAndPositions)) |
                               STORED);
  b.add_text_field("tag", string_options().set_fast(FastFieldTextOptions::is_enabled(true)) | STORED);
  NumericOptions counted;
  // With all four set, this one field is compared through its postings, norms, fast values and
  // stored bytes.
  counted.indexed = counted.fieldnorms = counted.fast = counted.stored = true;
  b.add_field(FieldEntry("count", FieldType::u64(counted)));
  b.add_field(FieldEntry("cat", FieldType::facet(FacetOptions())));
  b.add_field(FieldEntry("attrs", FieldType::json_object(JsonObjectOptions().set_indexing_options(
                                      TextFieldIndexing().set_index_option(IndexRecordOption::WithFreqs)))));
  // Only stored, so the comparison of stored bytes is the one check that covers it.
  b.add_text_field("note", TextOptions() | STORED);
  return std::move(b).build();
}

// Every choice draws from the caller's generator, so adding, removing or reordering a draw changes
// all documents made after it. Every field but the note may be missing.
CompactDoc random_doc(std::mt19937& rng) {
  const MergeFields f;
  const auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  CompactDoc doc;
  // Zero to two values, each of zero to nine words, so absent fields, empty texts and several
  // values in one document all occur.
  for (uint32_t v = 0, n = pick(3); v < n; ++v) {
    std::string text;
    // The smaller of two draws favours low numbers: w0 comes up 79 times in 1600 and w39 once.
    // This gives both long posting lists and rare terms.
    for (uint32_t i = 0, words = pick(10); i < words; ++i) text += " w" + std::to_string(std::min(pick(40), pick(40)));
    EXPECT_TRUE(doc.add_text(f.body, text));
  }
  if (pick(3) > 0) {
    // Only twelve tags exist, so sources tend to share some and lack others, and their values have
    // to be brought together in the merge.
    EXPECT_TRUE(doc.add_text(f.tag, "t" + std::to_string(pick(12))));
  }
  // The same number can be drawn twice for one document, so repeated values are covered too.
  for (uint32_t v = 0, n = pick(3); v < n; ++v) EXPECT_TRUE(doc.push_field_value(f.count, OwnedValue::u64(pick(50))));
  if (pick(2) == 0) {
    EXPECT_TRUE(doc.push_field_value(
        f.cat, OwnedValue::facet(Facet::from_text("/c" + std::to_string(pick(4)) + "/d" + std::to_string(pick(3))).value())));
  }
  if (pick(3) == 0) {
    OwnedValue::Object object = {{"k", OwnedValue::str("v" + std::to_string(pick(5)))}, {"n", OwnedValue::i64(pick(4))}};
    EXPECT_TRUE(doc.push_field_value(f.attrs, OwnedValue::object(object)));
  }
  EXPECT_TRUE(doc.add_text(f.note, "note " + std::to_string(pick(1000))));
  return doc;
}

Result<SegmentReader> merge_with_alive(const Index& index, const std::vector<Segment>& segments,
                            std::vector<std::optional<common::AliveBitSet>> alive) {
  IndexMerger merger = FW_TRY(IndexMerger::open_with_custom_alive_set(index.schema(), segments, std::move(alive)));
  const Segment target = index.new_segment();
  SegmentSerializer serializer = FW_TRY(SegmentSerializer::for_segment(target));
  // Writing consumes the merger and the serializer and returns the number of documents kept, which
  // the target's meta needs before it can be opened.
  const uint32_t max_doc = FW_TRY(std::move(merger).write(std::move(serializer)));
  return SegmentReader::open(target.with_max_doc(max_doc));
}

std::vector<std::vector<std::string>> str_values(const SegmentReader& reader, const char* name) {
  std::vector<std::vector<std::string>> out(reader.max_doc());
  auto column = reader.fast_fields().str(name).value();
  // A missing column reads as no values for each document, so it compares equal to a column that
  // exists but is empty.
  if (!column) return out;
  for (DocId d = 0; d < reader.max_doc(); ++d) {
    // Ordinals are turned into their strings, so the comparison does not depend on how each
    // segment numbers its terms.
    for (uint64_t ord : column->term_ord_column().values_for_doc(d)) {
      std::string s;
      EXPECT_TRUE(column->ord_to_str(ord, s).value());
      out[d].push_back(s);
    }
  }
  return out;
}

std::vector<std::vector<uint64_t>> u64_values(const SegmentReader& reader, const char* name) {
  std::vector<std::vector<uint64_t>> out(reader.max_doc());
  auto column = reader.fast_fields().column_opt<uint64_t>(name).value();
  if (!column) return out;
  // Values stay in the order the column gives them, so a merge that reordered the values of one
  // document would show up.
  for (DocId d = 0; d < reader.max_doc(); ++d) out[d] = column->values_for_doc(d);
  return out;
}

// With deletes, a field without norms (facets, JSON here) has its token total estimated
// from the sources' alive share, so only the others are compared then.
void expect_same_segment(const SegmentReader& merged, const SegmentReader& direct, bool with_deletes) {
  // The loops below run to the direct segment's max_doc and read both segments, so a difference in
  // size has to stop the comparison here.
  ASSERT_EQ(merged.max_doc(), direct.max_doc());
  const Schema& schema = direct.schema();
  for (uint32_t id = 0; id < schema.num_fields(); ++id) {
    const Field field(id);
    const FieldEntry& entry = schema.get_field_entry(field);
    SCOPED_TRACE(entry.name());
    if (entry.is_indexed()) {
      // Postings must match with or without deletes; only the token total may be an estimate.
      EXPECT_EQ(testing::read_field(merged, field), testing::read_field(direct, field));
      if (!with_deletes || entry.has_fieldnorms()) {
        EXPECT_EQ(merged.inverted_index(field).value()->total_num_tokens(),
                  direct.inverted_index(field).value()->total_num_tokens());
      }
    }
    if (entry.has_fieldnorms()) {
      auto m = merged.get_fieldnorms_reader(field).value();
      auto d = direct.get_fieldnorms_reader(field).value();
      for (DocId doc = 0; doc < direct.max_doc(); ++doc) EXPECT_EQ(m.fieldnorm_id(doc), d.fieldnorm_id(doc)) << doc;
    }
  }
  auto merged_store = merged.get_store_reader(4).value();
  auto direct_store = direct.get_store_reader(4).value();
  for (DocId doc = 0; doc < direct.max_doc(); ++doc) {
    // Raw bytes can be compared because a merge moves stored documents without decoding them, so
    // each must still be exactly what the writer produced.
    EXPECT_EQ(merged_store.get_document_bytes(doc).value().as_string_view(),
              direct_store.get_document_bytes(doc).value().as_string_view())
        << doc;
  }
  EXPECT_EQ(u64_values(merged, "count"), u64_values(direct, "count"));
  EXPECT_EQ(str_values(merged, "tag"), str_values(direct, "tag"));
  EXPECT_EQ(str_values(merged, "cat"), str_values(direct, "cat"));
}

TEST(MergeVsDirect, MergedSegmentEqualsTheAliveDocumentsWrittenAtOnce) {
  std::mt19937 rng(77);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    const Index index = testing::ram_index(merge_schema());
    std::vector<Segment> segments;
    std::vector<std::optional<common::AliveBitSet>> alive;
    std::vector<CompactDoc> alive_docs;
    // Between one and four sources, so a merge of a single segment is covered as well.
    for (uint32_t s = 0, n = 1 + rng() % 4; s < n; ++s) {
      std::vector<CompactDoc> docs;
      // Half of the sources have 0 to 14 documents and the others 130 to 279, so sizes fall on
      // both sides of a 128-document posting block, and a source may be empty.
      for (uint32_t d = 0, count = rng() % 2 == 0 ? rng() % 15 : 130 + rng() % 150; d < count; ++d) {
        docs.push_back(random_doc(rng));
      }
      std::vector<uint32_t> deleted;
      for (uint32_t d = 0; d < docs.size(); ++d) {
        // Only odd rounds delete, about one document in four. Even rounds stop at the first
        // condition and make no draw for it.
        if (round % 2 == 1 && rng() % 4 == 0) {
          deleted.push_back(d);
        } else {
          // Collected by source and then by document, which is the order the merge stacks them in;
          // any other order would make the two segments differ.
          alive_docs.push_back(docs[d]);
        }
      }
      // The deleted documents are written as well; only the alive set passed to the merge leaves
      // them out.
      segments.push_back(testing::write_docs(index, docs));
      alive.push_back(deleted.empty() ? std::nullopt
                                      : std::optional(common::AliveBitSet::from_deleted_docs(
                                            deleted, static_cast<uint32_t>(docs.size()))));
    }
    auto merged = merge_with_alive(index, segments, std::move(alive));
    ASSERT_TRUE(merged) << merged.error().display();
    // Written through the same index as the sources, so both sides share one schema.
    const SegmentReader direct = SegmentReader::open(testing::write_docs(index, alive_docs)).value();
    // The flag follows the round, not the deletes actually drawn, so an odd round that happened to
    // delete nothing still skips the totals of fields without norms.
    expect_same_segment(*merged, direct, round % 2 == 1);
  }
}

}  // namespace
}  // namespace teralith
