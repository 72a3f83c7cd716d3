/*
 * Writes small segments into a temporary directory, opens them through SegmentReader and checks
 * the postings, positions, norms, stored documents, fast fields and alive documents that come
 * back. The segment meta ties the steps together: it names the segment to open, and its relative
 * paths let a test remove or overwrite single component files. Failures arrive as result values,
 * some from opening the segment and some only when a field is asked for. The last test reads
 * through everything it can reach in damaged copies of one segment.
 */
#include <gtest/gtest.h>

#include "index/inverted_index_reader.hpp"
#include "support/damage.hpp"
#include "support/segment_fixture.hpp"
#include "teralith/index/segment_reader.hpp"
#include "test_support/temp_dir.hpp"

namespace teralith {
namespace {

using fw::testing::TempDir;
using testing::body_field;

// Takes the postings by value because the walk uses them up. The cursor already stands on the
// first document, so doc() is read before the first advance(); starting with advance() would lose
// that document. Exhausted postings give an empty vector.
std::vector<DocId> docs_of(SegmentPostings p) {
  std::vector<DocId> out;
  for (DocId d = p.doc(); d != DOC_END; d = p.advance()) out.push_back(d);
  return out;
}

TEST(SegmentReader, ReadsPostingsPositionsNormsAndDocuments) {
  TempDir dir;
  const Index index = testing::create_index(dir.path());
  // The counts below follow from these texts: 3 + 2 + 1 = 6 tokens, with "a" in documents 0 and 2
  // only.
  const SegmentMeta meta = testing::write_segment(index, {"a b a", "b c", "a"});
  auto reader = SegmentReader::open(index.segment(meta));
  ASSERT_TRUE(reader) << reader.error().display();
  EXPECT_EQ(reader->max_doc(), 3u);
  EXPECT_EQ(reader->num_docs(), 3u);
  // No deletes were written, so there is no opstamp at all, rather than an opstamp of zero.
  EXPECT_FALSE(reader->delete_opstamp());
  EXPECT_EQ(reader->doc_ids_alive(), (std::vector<DocId>{0, 1, 2}));

  auto inverted = reader->inverted_index(body_field());
  ASSERT_TRUE(inverted);
  EXPECT_EQ((*inverted)->total_num_tokens(), 6u);
  EXPECT_EQ((*inverted)->record_option(), IndexRecordOption::WithFreqsAndPositions);
  const Term a = Term::from_field_text(body_field(), "a");
  EXPECT_EQ((*inverted)->doc_freq(a).value(), 2u);
  // A term absent from the dictionary counts as zero documents and is not an error.
  EXPECT_EQ((*inverted)->doc_freq(Term::from_field_text(body_field(), "zz")).value(), 0u);
  const TermInfo info = *(*inverted)->get_term_info(a).value();
  auto postings = (*inverted)->read_postings_from_terminfo(info, IndexRecordOption::WithFreqsAndPositions);
  ASSERT_TRUE(postings);
  std::vector<uint32_t> positions;
  // Positions belong to the current document, here document 0, where "a" is token 0 and token 2.
  // They must be read before docs_of, which takes the postings away.
  ASSERT_TRUE(postings->positions(positions));
  EXPECT_EQ(positions, (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(docs_of(std::move(*postings)), (std::vector<DocId>{0, 2}));
  // Asking for less than the field holds gives frequencies without positions.
  auto freqs = (*inverted)->read_postings_from_terminfo(info, IndexRecordOption::WithFreqs);
  ASSERT_TRUE(freqs);
  EXPECT_EQ(freqs->term_freq(), 2u);
  // Emptied first, so that the check below cannot be confused by the 0 and 2 left from the earlier
  // read.
  positions.clear();
  ASSERT_TRUE(freqs->positions(positions));
  EXPECT_TRUE(positions.empty());
  // The reader is cached: the same one comes back.
  EXPECT_EQ(reader->inverted_index(body_field())->get(), inverted->get());

  auto norms = reader->get_fieldnorms_reader(body_field());
  ASSERT_TRUE(norms);
  EXPECT_EQ(norms->num_docs(), 3u);
  // For texts this short the norm id equals the number of tokens: 3 for "a b a", 2 for "b c".
  EXPECT_EQ(norms->fieldnorm_id(0), 3);
  EXPECT_EQ(norms->fieldnorm_id(1), 2);
  auto no_norms = reader->get_fieldnorms_reader(Field(1));
  ASSERT_FALSE(no_norms);
  EXPECT_EQ(no_norms.error().text(),
            "Field norm not found for field \"unindexed\". Was the field set to record norm during indexing?");

  auto store = reader->get_store_reader(10);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->get(1)->get_first(body_field())->as_str().value_or(""), "b c");

  auto rank = reader->fast_fields().column_opt<uint64_t>("rank");
  // Two layers are checked: the outer result says whether the lookup failed, the inner one whether
  // the column exists. The unknown name "nothing" therefore succeeds outside and is empty inside.
  ASSERT_TRUE(rank) << rank.error().display();
  ASSERT_TRUE(*rank);
  EXPECT_EQ((*rank)->first(2), std::optional<uint64_t>(2));
  EXPECT_FALSE(*reader->fast_fields().column_opt<uint64_t>("nothing"));
}

TEST(SegmentReader, UnindexedFieldsGiveFreshEmptyReaders) {
  TempDir dir;
  const Index index = testing::create_index(dir.path());
  auto reader = SegmentReader::open(index.segment(testing::write_segment(index, {"x"})));
  ASSERT_TRUE(reader);
  auto first = reader->inverted_index(Field(1));
  auto second = reader->inverted_index(Field(1));
  // Both readers stay alive here, so the pointer comparison below cannot be fooled by an address
  // that was freed and reused. Unlike the body field, this field gets a new object on each of the
  // two calls.
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->get(), second->get());
  EXPECT_EQ((*first)->record_option(), IndexRecordOption::Basic);
  EXPECT_EQ((*first)->total_num_tokens(), 0u);
  EXPECT_EQ((*first)->doc_freq(Term::from_field_text(Field(1), "x")).value(), 0u);
}

TEST(SegmentReader, DeletesAndCustomAliveSetsCombine) {
  TempDir dir;
  const Index index = testing::create_index(dir.path());
  // Documents 1 and 3 are deleted at opstamp 7, which leaves 0, 2 and 4 of the five.
  const SegmentMeta meta = testing::write_segment(index, {"a", "b", "c", "d", "e"}, {1, 3}, 7);
  auto reader = SegmentReader::open(index.segment(meta));
  ASSERT_TRUE(reader) << reader.error().display();
  EXPECT_EQ(reader->num_docs(), 3u);
  EXPECT_EQ(reader->num_deleted_docs(), 2u);
  EXPECT_EQ(reader->delete_opstamp(), Opstamp{7});
  EXPECT_EQ(reader->doc_ids_alive(), (std::vector<DocId>{0, 2, 4}));
  const std::vector<uint32_t> gone = {0};
  // The custom set only takes documents away: {0, 2, 4} from the delete file meets {1, 2, 3, 4}
  // from the caller and gives {2, 4}. Document 1 does not come back although the custom set has it
  // alive. num_docs counts the combined set.
  auto both = SegmentReader::open_with_custom_alive_set(index.segment(meta),
                                                        common::AliveBitSet::from_deleted_docs(gone, 5));
  ASSERT_TRUE(both);
  EXPECT_EQ(both->doc_ids_alive(), (std::vector<DocId>{2, 4}));
  EXPECT_EQ(both->num_docs(), 2u);
  // A delete meta with no deleted documents reads no delete file but keeps its opstamp.
  const SegmentMeta zero = testing::write_segment(index, {"a"}).with_delete_meta(0, 9);
  auto no_file = SegmentReader::open(index.segment(zero));
  ASSERT_TRUE(no_file);
  EXPECT_EQ(no_file->delete_opstamp(), Opstamp{9});
  EXPECT_FALSE(no_file->alive_bitset());
}

TEST(SegmentReader, MissingFilesAndSections) {
  TempDir dir;
  const Index index = testing::create_index(dir.path());
  const SegmentMeta meta = testing::write_segment(index, {"a b"});
  // Without its positions file the segment opens, but a field with postings fails.
  std::filesystem::remove(dir / meta.relative_path(SegmentComponent::Positions));
  auto reader = SegmentReader::open(index.segment(meta));
  ASSERT_TRUE(reader);
  auto inverted = reader->inverted_index(body_field());
  ASSERT_FALSE(inverted);
  EXPECT_EQ(inverted.error().data_corruption()->comment(),
            "Failed to open field \"body\"'s positions in the composite file. Has the schema been modified?");
  // These components are needed by open itself, so the error comes before any field is read. A new
  // segment is written each time round, so exactly one file is missing when open runs.
  for (SegmentComponent c : {SegmentComponent::Terms, SegmentComponent::Store, SegmentComponent::Postings,
                             SegmentComponent::FastFields, SegmentComponent::FieldNorms}) {
    const SegmentMeta other = testing::write_segment(index, {"a"});
    std::filesystem::remove(dir / other.relative_path(c));
    auto r = SegmentReader::open(index.segment(other));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), TeralithError::Kind::OpenReadError);
  }
  // The delete file is required here because one document is deleted; a meta that counts no
  // deletes opens without one.
  const SegmentMeta with_deletes = testing::write_segment(index, {"a", "b"}, {0}, 3);
  std::filesystem::remove(dir / with_deletes.relative_path(SegmentComponent::Delete));
  EXPECT_EQ(SegmentReader::open(index.segment(with_deletes)).error().kind(), TeralithError::Kind::OpenReadError);
}

// Every file this reader opens, truncated or with a bit flipped: opening and reading the
// whole segment gives values or errors, never a crash (the sanitizer build checks reads).
TEST(SegmentReaderDamage, DamagedSegmentFilesGiveErrors) {
  TempDir dir;
  const Index index = testing::create_index(dir.path());
  std::vector<std::string> docs;
  // Gives posting lists of different lengths: "common" is in all 300 documents, while "w12" comes
  // only from the second number and is in 23 of them (12, 25, up to 298).
  for (int i = 0; i < 300; ++i) docs.push_back("w" + std::to_string(i % 7) + " common w" + std::to_string(i % 13));
  const SegmentMeta meta = testing::write_segment(index, docs, {5, 6}, 2);
  for (SegmentComponent c : {SegmentComponent::Terms, SegmentComponent::Store, SegmentComponent::Postings,
                             SegmentComponent::Positions, SegmentComponent::FastFields, SegmentComponent::FieldNorms,
                             SegmentComponent::Delete}) {
    const auto path = dir / meta.relative_path(c);
    // The intact bytes are kept in memory, both as the source of the damaged copies and to restore
    // the file afterwards.
    const std::string good = dir.read(meta.relative_path(c));
    size_t failures = 0;
    // Each copy replaces the one component on disk and the segment is opened again from the same
    // meta. The step argument at the end is at least 1, so a file shorter than 16 bytes does not
    // give a step of zero.
    testing::for_each_damaged_copy(good, [&](const std::string& bad) {
      dir.write(meta.relative_path(c), bad);
      auto reader = SegmentReader::open(index.segment(meta));
      // Only failures of open are counted. Damage that shows up later, or that merely changes a
      // value, is accepted and the remaining reads still run.
      if (!reader) {
        ++failures;
        return;
      }
      auto inverted = reader->inverted_index(body_field());
      if (inverted) {
        for (const char* w : {"w0", "w3", "common", "w12"}) {
          auto info = (*inverted)->get_term_info(Term::from_field_text(body_field(), w));
          if (!info || !*info) continue;
          auto p = (*inverted)->read_postings_from_terminfo(**info, IndexRecordOption::WithFreqsAndPositions);
          if (!p) continue;
          std::vector<uint32_t> positions;
          // Results are dropped since damaged data may decode to wrong numbers. What matters is
          // that every read returns and the walk reaches DOC_END.
          for (DocId d = p->doc(); d != DOC_END; d = p->advance()) (void)p->positions(positions);
        }
      }
      if (auto norms = reader->get_fieldnorms_reader(body_field())) {
        // Samples nine documents, 0, 37 and so on up to 296, all within the 300 that were written.
        for (DocId d = 0; d < 300; d += 37) (void)norms->fieldnorm_id(d);
      }
      if (auto rank = reader->fast_fields().column_opt<uint64_t>("rank"); rank && *rank) {
        for (DocId d = 0; d < 300; d += 37) (void)(*rank)->first(d);
      }
      if (auto store = reader->get_store_reader(2)) {
        for (DocId d = 0; d < 300; d += 37) (void)store->get(d);
      }
    }, std::max<size_t>(1, good.size() / 16));  // about 150 damaged copies a file
    // Demands that open itself rejects at least one damaged copy of each component; the printed
    // number tells which one did not.
    EXPECT_GT(failures, 0u) << static_cast<int>(c);
    // Restored before the next component is damaged, otherwise later failures could come from this
    // file.
    dir.write(meta.relative_path(c), good);
  }
  EXPECT_TRUE(SegmentReader::open(index.segment(meta)));
}

}  // namespace
}  // namespace teralith
