// The segment updater: what a commit publishes in meta.json, which files survive it, and
// how merges fold their result back into the registers.
#include <gtest/gtest.h>

#include "indexer/segment_updater.hpp"
#include "support/writer_fixture.hpp"
#include "test_support/temp_dir.hpp"

namespace teralith {
namespace {

using fw::testing::TempDir;

struct UpdaterFixture {
  TempDir tmp;
  Index index = testing::create_index(tmp.path());
  DeleteQueue queue;
  Stamper stamper{100};
  SegmentUpdater updater = make();

  UpdaterFixture() { updater.set_merge_policy(std::make_shared<NoMergePolicy>()); }
  ~UpdaterFixture() { updater.shutdown(); }

  SegmentUpdater make() { return SegmentUpdater::create(index, index.load_metas().value(), stamper, queue.cursor(), 4).value(); }
  void add(const std::vector<std::string>& docs) {
    const SegmentMeta meta = testing::write_segment(index, docs);
    auto r = updater.schedule_add_segment(SegmentEntry{meta, std::nullopt, queue.cursor()}).wait();
    ASSERT_TRUE(r) << r.error().display();
  }
  Result<Opstamp> commit() { return updater.schedule_commit(stamper.stamp(), std::nullopt).wait(); }
  void delete_word(const std::string& word) {
    queue.push({stamper.stamp(), term_delete_target(index.schema(), testing::body_term(word)).value()});
  }
  IndexMeta on_disk() const { return testing::open_body_index(tmp.path()).load_metas().value(); }
};

std::vector<uint32_t> max_docs(const IndexMeta& meta) {
  std::vector<uint32_t> out;
  for (const SegmentMeta& s : meta.segments) out.push_back(s.max_doc());
  return out;
}

TEST(SegmentUpdaterCommit, AnEmptyCommitWritesNoSegmentsAndItsOpstamp) {
  UpdaterFixture f;
  auto r = f.commit();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 100U);
  const IndexMeta meta = f.on_disk();
  EXPECT_TRUE(meta.segments.empty());
  EXPECT_EQ(meta.opstamp, 100U);
  const std::string text = f.tmp.read("meta.json");
  EXPECT_TRUE(text.ends_with("}\n") && !text.ends_with("\n\n"));
  EXPECT_NE(text.find("\n  \"segments\": []"), std::string::npos);
}

TEST(SegmentUpdaterCommit, SegmentsAreListedLargestFirst) {
  UpdaterFixture f;
  f.add({"a"});
  f.add({"a", "b", "c"});
  f.add({"a", "b"});
  ASSERT_TRUE(f.commit());
  EXPECT_EQ(max_docs(f.on_disk()), (std::vector<uint32_t>{3, 2, 1}));
  EXPECT_EQ(testing::committed_bodies(f.tmp.path()), (std::vector<std::string>{"a", "a", "a", "b", "b", "c"}));
}

TEST(SegmentUpdaterCommit, PendingDeletesReachCommittedSegmentsAsAFileNamedWithTheCommit) {
  UpdaterFixture f;
  f.add({"keep", "drop", "keep"});
  ASSERT_TRUE(f.commit());
  f.delete_word("drop");
  const Opstamp opstamp = f.commit().value();
  const IndexMeta meta = f.on_disk();
  ASSERT_EQ(meta.segments.size(), 1U);
  ASSERT_TRUE(meta.segments[0].deletes());
  EXPECT_EQ(meta.segments[0].deletes()->opstamp, opstamp);
  EXPECT_EQ(meta.segments[0].num_deleted_docs(), 1U);
  EXPECT_EQ(testing::committed_bodies(f.tmp.path()), (std::vector<std::string>{"keep", "keep"}));
}

TEST(SegmentUpdaterCommit, ASegmentWithoutLiveDocumentsIsDroppedAndItsFilesCollected) {
  UpdaterFixture f;
  f.add({"gone", "gone"});
  f.add({"stay"});
  ASSERT_TRUE(f.commit());
  const auto before = f.tmp.names();
  f.delete_word("gone");
  ASSERT_TRUE(f.commit());
  EXPECT_EQ(max_docs(f.on_disk()), (std::vector<uint32_t>{1}));
  const auto after = f.tmp.names();
  EXPECT_EQ(before.size() - after.size(), 6U);  // the dropped segment's six component files
}

TEST(SegmentUpdaterCommit, RemovingAllSegmentsCommitsAnEmptyIndex) {
  UpdaterFixture f;
  f.add({"a", "b"});
  ASSERT_TRUE(f.commit());
  ASSERT_TRUE(f.updater.remove_all_segments());
  ASSERT_TRUE(f.commit());
  EXPECT_TRUE(f.on_disk().segments.empty());
  for (const std::string& name : f.tmp.names()) EXPECT_FALSE(name.ends_with(".store")) << name;
}

TEST(SegmentUpdaterCommit, AFailedCommitLeavesMetaAsItWas) {
  UpdaterFixture f;
  f.add({"x", "y"});
  const Opstamp committed = f.commit().value();
  const std::string before = f.tmp.read("meta.json");
  // A pending delete needs the segment's files, which are gone.
  for (const std::string& name : f.tmp.names()) {
    if (name.ends_with(".idx")) std::filesystem::remove(f.tmp / name);
  }
  f.delete_word("x");
  EXPECT_FALSE(f.commit());
  EXPECT_EQ(f.tmp.read("meta.json"), before);
  EXPECT_EQ(f.updater.load_meta()->opstamp, committed);
}

TEST(SegmentUpdaterCommit, AKilledUpdaterSchedulesNothing) {
  UpdaterFixture f;
  f.updater.kill();
  EXPECT_FALSE(f.updater.is_alive());
  auto r = f.commit();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Segment updater killed");
  EXPECT_FALSE(f.updater.schedule_add_segment(SegmentEntry{testing::write_segment(f.index, {"a"}), std::nullopt,
                                                           f.queue.cursor()})
                   .wait());
}

TEST(SegmentUpdaterCommit, CommittedSegmentsAreLoadedAtCreation) {
  UpdaterFixture f;
  f.add({"a"});
  ASSERT_TRUE(f.commit());
  f.updater.shutdown();
  f.updater = f.make();
  f.updater.set_merge_policy(std::make_shared<NoMergePolicy>());
  f.add({"b"});
  ASSERT_TRUE(f.commit());
  EXPECT_EQ(testing::committed_bodies(f.tmp.path()), (std::vector<std::string>{"a", "b"}));
}

std::shared_ptr<LogMergePolicy> merge_pairs() {
  auto policy = std::make_shared<LogMergePolicy>();
  policy->min_num_segments = 2;
  return policy;
}

TEST(SegmentUpdaterMerge, UncommittedSegmentsMergeAndTheMergeIsCommitted) {
  UpdaterFixture f;
  f.updater.set_merge_policy(merge_pairs());
  f.add({"a b", "c"});
  f.add({"d"});
  f.updater.wait_merging_threads();
  EXPECT_EQ(f.updater.num_merges_done(), 1U);
  ASSERT_TRUE(f.commit());
  const IndexMeta meta = f.on_disk();
  EXPECT_EQ(max_docs(meta), (std::vector<uint32_t>{3}));
  EXPECT_EQ(testing::committed_bodies(f.tmp.path()), (std::vector<std::string>{"a b", "c", "d"}));
  testing::check_all_segments(testing::open_body_index(f.tmp.path()));
}

TEST(SegmentUpdaterMerge, ACommittedMergeRewritesMetaWithTheSameOpstamp) {
  UpdaterFixture f;
  f.add({"a", "dead"});
  f.add({"b"});
  const Opstamp committed = f.commit().value();
  f.delete_word("dead");
  f.updater.set_merge_policy(merge_pairs());
  const Opstamp second = f.commit().value();  // applies the delete, then merges
  f.updater.wait_merging_threads();
  const IndexMeta meta = f.on_disk();
  EXPECT_GT(second, committed);
  EXPECT_EQ(meta.opstamp, second);
  EXPECT_EQ(max_docs(meta), (std::vector<uint32_t>{2}));
  EXPECT_FALSE(meta.segments[0].deletes());
  EXPECT_EQ(testing::committed_bodies(f.tmp.path()), (std::vector<std::string>{"a", "b"}));
  // The merged-away segments and their delete file are collected when the merge ends.
  std::vector<std::string> engine_files;
  for (const std::string& name : f.tmp.names()) {
    if (!name.starts_with(".") && name != "meta.json") engine_files.push_back(name);
  }
  EXPECT_EQ(engine_files.size(), 6U);
}

TEST(SegmentUpdaterMerge, DeletesQueuedDuringAMergeReachTheMergedSegment) {
  UpdaterFixture f;
  f.updater.set_merge_policy(merge_pairs());
  f.add({"a", "late"});
  f.add({"b", "late"});
  f.delete_word("late");  // queued while the merge may be running
  f.updater.wait_merging_threads();
  ASSERT_TRUE(f.commit());
  EXPECT_EQ(testing::committed_bodies(f.tmp.path()), (std::vector<std::string>{"a", "b"}));
}

TEST(SegmentUpdaterMerge, AMergeOfSegmentsWithoutLiveDocumentsLeavesNoSegment) {
  UpdaterFixture f;
  f.add({"x"});
  f.add({"x"});
  f.add({"y"});
  ASSERT_TRUE(f.commit());
  f.delete_word("x");
  f.updater.set_merge_policy(merge_pairs());
  ASSERT_TRUE(f.commit());
  f.updater.wait_merging_threads();
  EXPECT_EQ(testing::committed_bodies(f.tmp.path()), (std::vector<std::string>{"y"}));
}

}  // namespace
}  // namespace teralith
