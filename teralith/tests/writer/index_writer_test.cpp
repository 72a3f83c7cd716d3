// The index writer end to end on a real folder: budgets and the lock, opstamps, deletes
// by term, deleting everything, failed workers, and what a commit publishes.
#include <gtest/gtest.h>

#include "indexer/delete_target.hpp"
#include "indexer/segment_updater.hpp"
#include "indexer/worker_budget.hpp"
#include "support/writer_fixture.hpp"
#include "teralith/indexer/index_writer.hpp"
#include "test_support/temp_dir.hpp"

namespace teralith {
namespace {

using fw::testing::TempDir;
using testing::body_doc;
using testing::body_term;
using testing::committed_bodies;

// The smallest budget per worker that open accepts: one byte less, 14,999,999, is refused in the
// limits test below. The figure is per thread, so a writer with two workers takes twice this.
constexpr uint64_t kBudget = 15'000'000;

// One fresh folder with an index in it for each test. `tmp` must stay declared before `index`,
// whose initializer uses its path; members are destroyed in reverse order, so the index also goes
// before its folder. `open` calls value() on the result, so an earlier writer must be out of scope
// first, or the lock is still held and there is no value to take.
struct WriterFixture {
  TempDir tmp;
  Index index = testing::create_index(tmp.path());
  IndexWriter open(size_t workers = 2) { return IndexWriter::open(index, workers, kBudget).value(); }
  // Reads by path instead of through `index`, so a test compares what is in the folder and not
  // what an open writer holds in memory.
  std::vector<std::string> committed() const { return committed_bodies(tmp.path()); }
};

TEST(WorkerBudget, SplitsTheBudgetBetweenCores) {
  struct Case {
    size_t cores;
    uint64_t total;
    WorkerBudget expected;
  };
  // The worker count is the smallest of the cores, 8, and the budget divided by 15,000,000, but at
  // least 1. For 16 cores and 50,000,000 the budget allows 3 workers, and 50,000,000 / 3 gives
  // 16,666,666 each, the remainder dropped. For 64 cores and 1,000,000,000 the budget would allow
  // 66, so the cap of 8 decides and each gets 125,000,000. A total below the minimum still gives
  // one worker with all of it; refusing it is left to open.
  const Case cases[] = {
      {1, 50'000'000, {1, 50'000'000}},     {2, 50'000'000, {2, 25'000'000}},
      {3, 50'000'000, {3, 16'666'666}},     {16, 50'000'000, {3, 16'666'666}},
      {8, 15'000'000, {1, 15'000'000}},     {4, 30'000'000, {2, 15'000'000}},
      {1, 14'999'999, {1, 14'999'999}},     {8, 10'000'000'000, {8, 1'250'000'000}},
      {64, 1'000'000'000, {8, 125'000'000}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_memory_budget(c.cores, c.total), c.expected) << c.cores << " " << c.total;
}

TEST(IndexWriterOpen, RefusesBudgetsOutsideTheLimitsAndLeavesTheLockFree) {
  WriterFixture f;
  auto small = IndexWriter::open(f.index, 1, 14'999'999);
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().text(), "The memory arena in bytes per thread needs to be at least 15000000.");
  auto large = IndexWriter::open(f.index, 1, 4'293'967'295);
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().text(), "The memory arena in bytes per thread cannot exceed 4293967295");
  // The upper limit is exclusive: 4,293,967,294 passes and the next value was refused above. This
  // success also shows that neither refused open kept the lock. The writer is a temporary and is
  // gone before the next line.
  EXPECT_TRUE(IndexWriter::open(f.index, 1, 4'293'967'294));
  EXPECT_FALSE(IndexWriter::open(f.index, 0, kBudget));
}

TEST(IndexWriterOpen, ASecondWriterFailsWithTheLockHeld) {
  WriterFixture f;
  {
    IndexWriter writer = f.open();
    auto second = f.index.writer(50'000'000);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind(), TeralithError::Kind::LockFailure);
  }
  // Leaving the inner scope destroyed the first writer, which is what frees the lock; the failed
  // second attempt must not have taken it over.
  EXPECT_TRUE(f.index.writer(50'000'000));
}

TEST(IndexWriter, TheFirstAddTakesTheLastCommitsOpstamp) {
  WriterFixture f;
  Opstamp committed = 0;
  {
    IndexWriter writer = f.open();
    ASSERT_EQ(writer.add_document(body_doc("a")).value(), 0U);
    committed = writer.commit().value();
  }
  IndexWriter writer = f.open();
  // The stamper of a reopened writer starts at the opstamp stored by the last commit, not one past
  // it, so that value is handed out a second time.
  EXPECT_EQ(writer.add_document(body_doc("b")).value(), committed);
}

TEST(IndexWriter, ACommitWithoutDocumentsCreatesNoSegmentButANewOpstamp) {
  WriterFixture f;
  IndexWriter writer = f.open();
  const Opstamp first = writer.commit().value();
  const Opstamp second = writer.commit().value();
  EXPECT_GT(second, first);
  // Opens the folder anew, so the empty list and the opstamp come from what the commit wrote.
  EXPECT_TRUE(testing::open_body_index(f.tmp.path()).searchable_segment_metas()->empty());
  EXPECT_EQ(testing::open_body_index(f.tmp.path()).load_metas()->opstamp, second);
}

TEST(IndexWriter, CommittedDocumentsAreReadBackWhole) {
  WriterFixture f;
  IndexWriter writer = f.open(3);
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    expected.push_back("doc " + std::to_string(i) + " word" + std::to_string(i % 7));
    ASSERT_TRUE(writer.add_document(body_doc(expected.back())));
  }
  ASSERT_TRUE(writer.commit());
  // Three workers share the documents, so their order across segments is not fixed and both sides
  // are compared sorted. The order is that of strings: "doc 10 word3" comes before "doc 2 word2".
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(f.committed(), expected);
  testing::check_all_segments(testing::open_body_index(f.tmp.path()));
}

TEST(IndexWriter, ADeleteRemovesOnlyDocumentsAddedBeforeIt) {
  WriterFixture f;
  IndexWriter writer = f.open();
  ASSERT_TRUE(writer.add_document(body_doc("x old")));
  ASSERT_TRUE(writer.commit());
  ASSERT_TRUE(writer.add_document(body_doc("x pending")));
  // Matches three documents by term. Its opstamp lies above those of "x old", already in a
  // committed segment, and "x pending", still uncommitted, but below that of "x new", which
  // therefore stays.
  writer.delete_term(body_term("x"));
  ASSERT_TRUE(writer.add_document(body_doc("x new")));
  ASSERT_TRUE(writer.add_document(body_doc("y")));
  ASSERT_TRUE(writer.commit());
  EXPECT_EQ(f.committed(), (std::vector<std::string>{"x new", "y"}));
}

TEST(IndexWriter, ADeleteOnAFieldWithoutPostingsTakesAnOpstampAndDeletesNothing) {
  WriterFixture f;
  IndexWriter writer = f.open();
  const Opstamp add = writer.add_document(body_doc("a")).value();
  // delete_term returns an opstamp and no error, so a term that cannot be searched is not reported
  // here. It still uses up a stamp, hence exactly one more than the add's.
  EXPECT_EQ(writer.delete_term(Term::from_field_text(Field(1), "a")), add + 1);
  ASSERT_TRUE(writer.commit());
  EXPECT_EQ(f.committed(), (std::vector<std::string>{"a"}));
}

// A delete finds its documents as an unscored term query does: through the postings of
// an indexed field, through the column of a fast field that has none. A field with
// neither is refused, and the delete then removes nothing. Each case deletes from a
// committed segment and from documents still in the workers, and must spare the
// document added after the delete.
TEST(IndexWriterDeleteTerm, FindsDocumentsAsTheTermQueryDoes) {
  // Puts the same text in the body and in the stored-only field, and adds a rank, so that one set
  // of documents serves the terms of all three cases.
  const auto doc = [](const std::string& body, uint64_t rank) {
    CompactDoc d = body_doc(body);
    EXPECT_TRUE(d.add_text(Field(1), body));  // the stored-only field
    EXPECT_TRUE(d.push_field_value(testing::rank_field(), OwnedValue::u64(rank)));
    return d;
  };
  // Kept in sorted order, since it is compared directly with the bodies read back.
  const std::vector<std::string> all{"x after", "x committed", "x pending", "y committed", "y pending"};
  struct Case {
    const char* field;
    Term term;
    std::optional<std::string> refused;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"indexed", body_term("x"), std::nullopt, {"x after", "y committed", "y pending"}},
      {"fast only", Term::from_field_u64(testing::rank_field(), 7), std::nullopt,
       {"x after", "y committed", "y pending"}},
      {"stored only", Term::from_field_text(Field(1), "x committed"), "Field \"unindexed\" is not indexed.", all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    auto target = term_delete_target(testing::body_schema(), c.term);
    if (c.refused) {
      ASSERT_FALSE(target);
      EXPECT_EQ(target.error().kind(), TeralithError::Kind::SchemaError);
      EXPECT_EQ(target.error().text(), *c.refused);
    } else {
      // The streamed message is evaluated only when the check fails, so error() is not called on a
      // target that holds a value.
      EXPECT_TRUE(target) << target.error().display();
    }
    WriterFixture f;
    IndexWriter writer = f.open();
    ASSERT_TRUE(writer.add_document(doc("x committed", 7)));
    ASSERT_TRUE(writer.add_document(doc("y committed", 1)));
    ASSERT_TRUE(writer.commit());
    ASSERT_TRUE(writer.add_document(doc("x pending", 7)));
    ASSERT_TRUE(writer.add_document(doc("y pending", 2)));
    // Called for the refused term too: the writer must take it without failing and keep all five
    // documents.
    writer.delete_term(c.term);
    // Has the word "x" and rank 7, so it matches the first two terms as well as the earlier
    // documents do; only its later opstamp spares it.
    ASSERT_TRUE(writer.add_document(doc("x after", 7)));
    ASSERT_TRUE(writer.commit());
    EXPECT_EQ(f.committed(), c.kept);
  }
}

TEST(IndexWriter, ADocumentThatDoesNotFitTheSchemaIsRefusedAlone) {
  WriterFixture f;
  IndexWriter writer = f.open();
  CompactDoc wrong = body_doc("has a text rank");
  // The document itself accepts text for the rank field, because the schema is checked only in
  // add_document.
  ASSERT_TRUE(wrong.add_text(testing::rank_field(), "seven"));
  auto refused = writer.add_document(std::move(wrong));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), TeralithError::Kind::SchemaError);
  CompactDoc unknown;
  ASSERT_TRUE(unknown.add_text(Field(9), "nowhere"));
  EXPECT_FALSE(writer.add_document(std::move(unknown)));
  // Both refusals went back to the caller without stopping the writer, so a valid document can
  // still be added and committed.
  ASSERT_TRUE(writer.add_document(body_doc("fine")));
  ASSERT_TRUE(writer.commit());
  EXPECT_EQ(f.committed(), (std::vector<std::string>{"fine"}));
}

TEST(IndexWriter, DroppingTheWriterLosesUncommittedDocuments) {
  WriterFixture f;
  {
    IndexWriter writer = f.open();
    ASSERT_TRUE(writer.add_document(body_doc("kept")));
    ASSERT_TRUE(writer.commit());
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(writer.add_document(body_doc("lost")));
  }
  EXPECT_EQ(f.committed(), (std::vector<std::string>{"kept"}));
  // Nothing of the lost documents stays behind once the next writer has run.
  IndexWriter writer = f.open();
  ASSERT_TRUE(writer.commit());
  for (const std::string& name : f.tmp.names()) {
    // The store file's name is the segment id plus the suffix, so any store file left by the lost
    // documents would carry another id and fail the comparison.
    if (name.ends_with(".store")) {
      EXPECT_EQ(name, testing::open_body_index(f.tmp.path()).searchable_segment_metas()->at(0).id().uuid_string() +
                          ".store");
    }
  }
}

TEST(IndexWriterDeleteAll, RemovesEveryEarlierDocumentAndKeepsLaterOnes) {
  WriterFixture f;
  IndexWriter writer = f.open();
  ASSERT_TRUE(writer.add_document(body_doc("committed")));
  const Opstamp last_commit = writer.commit().value();
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(writer.add_document(body_doc("in flight")));
  writer.delete_term(body_term("again"));  // queued before, must not touch what follows
  EXPECT_EQ(writer.delete_all_documents().value(), last_commit);
  // The delete queued above has a higher opstamp than this document, because delete_all_documents
  // set the stamper back to the last commit. If that delete were still in the queue, it would
  // match "again" and remove it.
  EXPECT_EQ(writer.add_document(body_doc("again")).value(), last_commit);
  ASSERT_TRUE(writer.commit());
  EXPECT_EQ(f.committed(), (std::vector<std::string>{"again"}));
}

TEST(IndexWriterDeleteAll, ThenCommittingNothingLeavesAnEmptyIndex) {
  WriterFixture f;
  IndexWriter writer = f.open();
  ASSERT_TRUE(writer.add_document(body_doc("a")));
  ASSERT_TRUE(writer.commit());
  ASSERT_TRUE(writer.delete_all_documents());
  const Opstamp opstamp = writer.commit().value();
  EXPECT_TRUE(f.committed().empty());
  // The first add took 0, so the first commit's opstamp is at least 1, and going back to it cannot
  // give a smaller one.
  EXPECT_GE(opstamp, 1U);
}

TEST(IndexWriterFailure, AFailedWorkerKillsTheWriterAndNothingIsCommitted) {
  TempDir tmp;
  testing::create_index(tmp.path());
  auto fs = std::make_shared<posix_file::FaultInjectingFileSystem>();
  Index index = testing::open_body_index(tmp.path(), fs);
  IndexWriter writer = IndexWriter::open(index, 1, kBudget).value();
  ASSERT_TRUE(writer.add_document(body_doc("first")));
  ASSERT_TRUE(writer.commit());
  // Armed only after the first commit, so "first" is already on disk when writes begin to fail.
  fs->fail(posix_file::Op::write, 1, EIO, true);
  ASSERT_TRUE(writer.add_document(body_doc("second")));
  auto failed = writer.commit();
  ASSERT_FALSE(failed);
  // With the faults gone, the errors below can come only from the state of the writer, which stays
  // dead once a worker has failed.
  fs->clear_faults();
  auto add = writer.add_document(body_doc("third"));
  ASSERT_FALSE(add);
  EXPECT_EQ(add.error().kind(), TeralithError::Kind::ErrorInThread);
  auto again = writer.commit();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), TeralithError::Kind::ErrorInThread);
  EXPECT_FALSE(writer.delete_all_documents());
  EXPECT_EQ(committed_bodies(tmp.path()), (std::vector<std::string>{"first"}));
}

TEST(IndexWriter, MergesRunAndWaitingForThemEnds) {
  WriterFixture f;
  // One worker, so each round of one add and one commit makes one segment: twelve without merges.
  IndexWriter writer = f.open(1);
  auto policy = std::make_shared<LogMergePolicy>();
  policy->min_num_segments = 3;
  writer.segment_updater().set_merge_policy(policy);
  std::vector<std::string> expected;
  for (int i = 0; i < 12; ++i) {
    expected.push_back("doc" + std::to_string(i));
    ASSERT_TRUE(writer.add_document(body_doc(expected.back())));
    ASSERT_TRUE(writer.commit());
  }
  writer.wait_merging_threads();
  EXPECT_GE(writer.segment_updater().num_merges_done(), 1U);
  ASSERT_TRUE(writer.commit());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(f.committed(), expected);
  // Checks only for fewer than twelve, since how many merges run depends on timing.
  EXPECT_LT(testing::open_body_index(f.tmp.path()).searchable_segment_metas()->size(), 12U);
  testing::check_all_segments(testing::open_body_index(f.tmp.path()));
}

// The reopened writer's first delete takes the last commit's opstamp, which is also the
// target of a merge of the committed segments; the segment whose delete file already
// carries that opstamp must still lose the deleted document in the merged segment.
TEST(IndexWriter, AReopenedWritersFirstDeleteSurvivesAMergeOfCommittedSegments) {
  WriterFixture f;
  {
    IndexWriter writer = f.open(1);
    // Keeps the segments of four and three documents apart until the second writer, whose policy
    // merges from two segments up.
    writer.segment_updater().set_merge_policy(std::make_shared<NoMergePolicy>());
    // The larger segment comes first in the merge, and lends the merged segment its cursor.
    for (const char* body : {"b1", "b2", "b3", "b4"}) ASSERT_TRUE(writer.add_document(body_doc(body)));
    ASSERT_TRUE(writer.commit());
    for (const char* body : {"a1 x", "a2 z", "a3"}) ASSERT_TRUE(writer.add_document(body_doc(body)));
    ASSERT_TRUE(writer.commit());
    writer.delete_term(body_term("z"));
    // This commit's opstamp names the delete file for "a2 z" and is also the first stamp of the
    // next writer, so the delete of "x" below carries the same number.
    ASSERT_TRUE(writer.commit());
  }
  IndexWriter writer = f.open(1);
  auto policy = std::make_shared<LogMergePolicy>();
  policy->min_num_segments = 2;
  writer.segment_updater().set_merge_policy(policy);
  writer.delete_term(body_term("x"));
  ASSERT_TRUE(writer.add_document(body_doc("c")));
  ASSERT_TRUE(writer.commit());
  writer.wait_merging_threads();
  ASSERT_TRUE(writer.commit());
  EXPECT_GE(writer.segment_updater().num_merges_done(), 1U);
  EXPECT_EQ(f.committed(), (std::vector<std::string>{"a3", "b1", "b2", "b3", "b4", "c"}));
}

TEST(IndexWriter, DroppingTheWriterDuringMergesEndsAndFreesTheLock) {
  WriterFixture f;
  {
    IndexWriter writer = f.open(1);
    auto policy = std::make_shared<LogMergePolicy>();
    policy->min_num_segments = 2;
    writer.segment_updater().set_merge_policy(policy);
    for (int i = 0; i < 6; ++i) {
      ASSERT_TRUE(writer.add_document(body_doc("m" + std::to_string(i))));
      ASSERT_TRUE(writer.commit());
    }
  }  // merges may still be queued or running here
  IndexWriter writer = f.open(1);
  ASSERT_TRUE(writer.commit());
  // Checks the number of documents and not of segments, which depends on how many merges ended
  // before the writer was dropped.
  EXPECT_EQ(f.committed().size(), 6U);
  testing::check_all_segments(testing::open_body_index(f.tmp.path()));
}

}  // namespace
}  // namespace teralith
