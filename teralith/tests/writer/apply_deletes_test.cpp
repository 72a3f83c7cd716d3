// Applying queued deletes: to a new segment in memory (only documents older than the
// delete), and to any segment as a delete file named with the target opstamp.
#include <gtest/gtest.h>

#include <functional>

#include "indexer/apply_deletes.hpp"
#include "support/writer_fixture.hpp"
#include "test_support/temp_dir.hpp"

namespace teralith {
namespace {

using fw::testing::TempDir;
using testing::body_term;

DeleteOperation delete_word(Opstamp opstamp, const std::string& word) {
  return {opstamp, term_delete_target(testing::body_schema(), body_term(word)).value()};
}

std::vector<uint32_t> cleared(const common::BitSet& alive) {
  std::vector<uint32_t> out;
  for (uint32_t d = 0; d < alive.max_value(); ++d) {
    if (!alive.contains(d)) out.push_back(d);
  }
  return out;
}

struct Fixture {
  TempDir tmp;
  Index index = testing::create_index(tmp.path());
  DeleteQueue queue;
  DeleteCursor cursor = queue.cursor();
};

// Documents 0..3 hold "x"; their opstamps are 10, 20, 30, 40.
TEST(ApplyDeletes, OnlyDocumentsAddedBeforeTheDeleteAreDeleted) {
  Fixture f;
  const SegmentMeta meta = testing::write_segment(f.index, {"x a", "x b", "x c", "x d"});
  const std::vector<Opstamp> opstamps{10, 20, 30, 40};
  struct Case {
    Opstamp delete_opstamp;
    std::vector<uint32_t> deleted;
  };
  for (const Case& c : {Case{5, {}}, Case{25, {0, 1}}, Case{40, {0, 1, 2}}}) {
    SCOPED_TRACE(c.delete_opstamp);
    DeleteQueue queue;
    DeleteCursor cursor = queue.cursor();
    queue.push(delete_word(c.delete_opstamp, "x"));
    auto alive = apply_deletes(f.index.segment(meta), cursor, opstamps);
    ASSERT_TRUE(alive) << alive.error().display();
    if (c.deleted.empty()) {
      EXPECT_FALSE(alive->has_value());
    } else {
      ASSERT_TRUE(alive->has_value());
      EXPECT_EQ(cleared(**alive), c.deleted);
    }
  }
}

TEST(ApplyDeletes, LeavesTheCursorOnTheFirstDeleteNewerThanEveryDocument) {
  Fixture f;
  const SegmentMeta meta = testing::write_segment(f.index, {"x", "y"});
  f.queue.push(delete_word(15, "x"));
  f.queue.push(delete_word(50, "y"));
  auto alive = apply_deletes(f.index.segment(meta), f.cursor, std::vector<Opstamp>{10, 20});
  ASSERT_TRUE(alive);
  ASSERT_TRUE(alive->has_value());
  EXPECT_EQ(cleared(**alive), (std::vector<uint32_t>{0}));
  ASSERT_NE(f.cursor.current(), nullptr);
  EXPECT_EQ(f.cursor.current()->opstamp, 50U);
}

TEST(ApplyDeletes, NothingPendingDoesNotOpenTheSegment) {
  Fixture f;
  // A segment whose files do not exist: opening it would fail.
  const Segment missing = f.index.new_segment().with_max_doc(3);
  auto alive = apply_deletes(missing, f.cursor, std::vector<Opstamp>{1, 2, 3});
  ASSERT_TRUE(alive);
  EXPECT_FALSE(alive->has_value());
}

// Damaged postings either name a document past the segment's end or stop decoding part
// way. A delete must report either, not skip those documents or quietly stop early.
TEST(ApplyDeletes, DamagedPostingsAreReportedAsCorruption) {
  struct Case {
    const char* damage;
    std::function<Segment(Fixture&)> segment;
  };
  const Case cases[] = {
      {"a document past max_doc",
       [](Fixture& f) {
         // Written with three documents, read as a segment of two: "x" names document 2.
         const SegmentMeta written = testing::write_segment(f.index, {"a", "b", "x"});
         return f.index.segment(SegmentMeta::track(f.index.inventory(), InnerSegmentMeta{written.id(), 2, {}}));
       }},
      {"an undecodable block",
       [](Fixture& f) {
         // Every other document of 260 holds "x": its first block packs 128 equal gaps in
         // one bit each, and a cleared bit makes the block's last document disagree with
         // the skip entry that announces it.
         std::vector<std::string> docs;
         for (int i = 0; i < 260; ++i) docs.push_back(i % 2 == 0 ? "x" : "");
         const SegmentMeta meta = testing::write_segment(f.index, docs);
         const std::string name = meta.id().uuid_string() + ".idx";
         std::string bytes = f.tmp.read(name);
         const size_t run = bytes.find(std::string(12, '\xff'));
         EXPECT_NE(run, std::string::npos);
         if (run != std::string::npos) bytes[run + 6] = static_cast<char>(0xef);
         f.tmp.write(name, bytes);
         return f.index.segment(meta);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    Fixture f;
    const Segment segment = c.segment(f);
    const uint32_t max_doc = segment.meta().max_doc();
    f.queue.push(delete_word(50, "x"));
    DeleteCursor cursor = f.cursor;
    // The last document is newer than the delete, so the delete is due here.
    std::vector<Opstamp> opstamps(max_doc, 10);
    opstamps.back() = 100;
    auto alive = apply_deletes(segment, cursor, opstamps);
    ASSERT_FALSE(alive);
    EXPECT_EQ(alive.error().kind(), TeralithError::Kind::DataCorruption) << alive.error().display();
    SegmentEntry entry{segment.meta(), std::nullopt, f.cursor};
    auto advanced = advance_deletes(segment, entry, 60);
    ASSERT_FALSE(advanced);
    EXPECT_EQ(advanced.error().kind(), TeralithError::Kind::DataCorruption) << advanced.error().display();
    EXPECT_FALSE(entry.meta.deletes());
  }
}

TEST(AdvanceDeletes, WritesADeleteFileNamedWithTheTarget) {
  Fixture f;
  std::vector<std::string> docs;
  for (int i = 0; i < 70; ++i) docs.push_back(i % 3 == 0 ? "gone" : "kept");
  const SegmentMeta meta = testing::write_segment(f.index, docs);
  SegmentEntry entry{meta, std::nullopt, f.cursor};
  f.queue.push(delete_word(5, "gone"));
  ASSERT_TRUE(advance_deletes(f.index.segment(meta), entry, 9));
  ASSERT_TRUE(entry.meta.deletes());
  EXPECT_EQ(entry.meta.deletes()->opstamp, 9U);
  EXPECT_EQ(entry.meta.num_deleted_docs(), 24U);
  const std::string name = meta.id().uuid_string() + ".9.del";
  EXPECT_EQ(entry.meta.relative_path(SegmentComponent::Delete), name);
  auto body = f.index.segment(entry.meta).open_read(SegmentComponent::Delete);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->len(), 4U + 2 * 8);
  testing::check_segment(f.index, entry.meta);
}

TEST(AdvanceDeletes, NoNewDeletedDocumentMeansNoNewFile) {
  Fixture f;
  const SegmentMeta meta = testing::write_segment(f.index, {"a", "b", "a"});
  SegmentEntry entry{meta, std::nullopt, f.cursor};
  f.queue.push(delete_word(1, "a"));
  ASSERT_TRUE(advance_deletes(f.index.segment(entry.meta), entry, 2));
  const SegmentMeta first = entry.meta;
  EXPECT_EQ(first.num_deleted_docs(), 2U);
  f.queue.push(delete_word(3, "a"));        // matches only deleted documents
  f.queue.push(delete_word(4, "missing"));  // matches nothing
  ASSERT_TRUE(advance_deletes(f.index.segment(entry.meta), entry, 5));
  EXPECT_EQ(entry.meta.deletes(), first.deletes());
  EXPECT_EQ(entry.delete_cursor.current(), nullptr);
  EXPECT_FALSE(*f.index.directory().exists(meta.id().uuid_string() + ".5.del"));
}

TEST(AdvanceDeletes, WritesTheDeletesFoundInMemoryAndKeepsTheOlderFile) {
  Fixture f;
  const SegmentMeta meta = testing::write_segment(f.index, {"a", "b", "c"}, {2}, 1);
  common::BitSet in_memory = common::BitSet::with_max_value_and_full(3);
  in_memory.remove(0);
  SegmentEntry entry{meta, in_memory, f.cursor};
  ASSERT_TRUE(advance_deletes(f.index.segment(meta), entry, 7));
  EXPECT_EQ(entry.meta.num_deleted_docs(), 2U);
  auto reader = SegmentReader::open(f.index.segment(entry.meta));
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->doc_ids_alive(), (std::vector<DocId>{1}));
}

TEST(AdvanceDeletes, AlreadyAtTheTargetDoesNothing) {
  Fixture f;
  const SegmentMeta meta = testing::write_segment(f.index, {"a", "b"}, {0}, 4);
  SegmentEntry entry{meta, std::nullopt, f.cursor};
  f.queue.push(delete_word(2, "b"));
  ASSERT_TRUE(advance_deletes(f.index.segment(meta), entry, 4));
  EXPECT_EQ(entry.meta.num_deleted_docs(), 1U);
  ASSERT_NE(entry.delete_cursor.current(), nullptr);
}

// A writer opened on the commit at 6 stamps its first delete 6 too: a delete file at 6
// must not hold it, or an entry already at 6 would skip it in a merge targeting 6.
TEST(AdvanceDeletes, LeavesADeleteStampedWithTheTargetForLater) {
  Fixture f;
  const SegmentMeta meta = testing::write_segment(f.index, {"x", "y"});
  SegmentEntry entry{meta, std::nullopt, f.cursor};
  f.queue.push(delete_word(5, "y"));
  f.queue.push(delete_word(6, "x"));
  ASSERT_TRUE(advance_deletes(f.index.segment(meta), entry, 6));
  EXPECT_EQ(entry.meta.num_deleted_docs(), 1U);
  ASSERT_NE(entry.delete_cursor.current(), nullptr);
  EXPECT_EQ(entry.delete_cursor.current()->opstamp, 6U);
  ASSERT_TRUE(advance_deletes(f.index.segment(entry.meta), entry, 7));
  EXPECT_EQ(entry.meta.num_deleted_docs(), 2U);
}

TEST(ErrorInIndexWorkerThread, FillsTheTemplate) {
  const TeralithError e = error_in_index_worker_thread("An index writer was killed.");
  EXPECT_EQ(e.kind(), TeralithError::Kind::ErrorInThread);
  EXPECT_EQ(e.text(),
            "An index writer was killed.. A worker thread encountered an error (io::Error most likely) or panicked.");
}

}  // namespace
}  // namespace teralith
