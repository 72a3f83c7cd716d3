// The segment updater: what a commit publishes in meta.json, which files survive it, and
// how merges fold their result back into the registers, also when a commit, a removal of
// every segment or a failure meets a running merge.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "indexer/segment_manager.hpp"
#include "indexer/segment_updater.hpp"
#include "support/writer_fixture.hpp"
#include "test_support/temp_dir.hpp"

namespace teralith {
namespace {

using fw::testing::TempDir;

// Passes every call on, except for the merge it is armed for: the first file of a new
// segment that a merge thread creates either waits until release() (the merge has then
// fixed its sources and target opstamp and applied their deletes, and the test acts
// while it is known to run) or gets its first write failed. It can also fail the next
// rename onto a given name, which fails that file's atomic replacement.
class MergeGate final : public posix_file::FileSystem {
 public:
  void hold_next_merge() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void fail_next_merge_write() {
    std::lock_guard lock(mutex_);
    fail_ = true;
  }
  void fail_next_rename_to(const std::string& name) {
    std::lock_guard lock(mutex_);
    failing_rename_ = name;
  }
  // False when no merge came within a minute (the test fails rather than hangs).
  bool wait_until_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return held_; });
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

  posix_file::Result<int> open(const std::filesystem::path& path, int flags, mode_t mode) override {
    if (!(flags & O_CREAT) || !on_merge_thread() || !names_new_segment_file(path.filename().native())) {
      return next_.open(path, flags, mode);
    }
    bool failing = false;
    {
      std::unique_lock lock(mutex_);
      if (hold_) {
        hold_ = false;
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
      }
      failing = std::exchange(fail_, false);
    }
    auto fd = next_.open(path, flags, mode);
    if (fd && failing) {
      std::lock_guard lock(mutex_);
      failing_fd_ = *fd;
    }
    return fd;
  }
  posix_file::Result<size_t> write(int fd, std::span<const uint8_t> bytes) override {
    {
      std::lock_guard lock(mutex_);
      if (failing_fd_ == fd) {
        failing_fd_ = -1;
        return std::unexpected(posix_file::Error{EIO, posix_file::Op::write, {}});
      }
    }
    return next_.write(fd, bytes);
  }
  posix_file::Result<void> fsync(int fd) override { return next_.fsync(fd); }
  posix_file::Result<void> close(int fd) override {
    {
      std::lock_guard lock(mutex_);
      if (failing_fd_ == fd) failing_fd_ = -1;
    }
    return next_.close(fd);
  }
  posix_file::Result<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    {
      std::lock_guard lock(mutex_);
      if (failing_rename_ && to.filename() == *failing_rename_) {
        failing_rename_.reset();
        return std::unexpected(posix_file::Error{EIO, posix_file::Op::rename, to});
      }
    }
    return next_.rename(from, to);
  }
  posix_file::Result<void> rename_no_replace(const std::filesystem::path& from,
                                             const std::filesystem::path& to) override {
    return next_.rename_no_replace(from, to);
  }
  posix_file::Result<void> unlink(const std::filesystem::path& path) override { return next_.unlink(path); }

 private:
  static bool on_merge_thread() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return std::string_view(name).starts_with("merge_thread_");
  }
  // "<32 hex digits>.<component>", not a delete file: what a merge writes for its result.
  static bool names_new_segment_file(const std::string& name) {
    if (name.size() < 34 || name[32] != '.' || name.ends_with(".del")) return false;
    return name.find_first_not_of("0123456789abcdef") == 32;
  }

  posix_file::FileSystem& next_ = posix_file::system_file_system();
  std::mutex mutex_;
  std::condition_variable changed_;
  bool hold_ = false;
  bool held_ = false;
  bool released_ = false;
  bool fail_ = false;
  int failing_fd_ = -1;
  std::optional<std::string> failing_rename_;
};

Index open_index(const TempDir& tmp, std::shared_ptr<posix_file::FileSystem> fs) {
  Index created = testing::create_index(tmp.path());
  if (!fs) return created;
  auto dir = MmapDirectory::open(tmp.path(), std::move(fs));
  EXPECT_TRUE(dir);
  auto index = open_index_checking_schema(std::make_unique<MmapDirectory>(std::move(*dir)), testing::body_schema());
  EXPECT_TRUE(index) << index.error().display();
  return std::move(*index);
}

struct UpdaterFixture {
  TempDir tmp;
  std::shared_ptr<MergeGate> gate;
  Index index;
  DeleteQueue queue;
  Stamper stamper{100};
  SegmentUpdater updater = make();

  // With `gate`, the index's files go through it.
  explicit UpdaterFixture(std::shared_ptr<MergeGate> g = nullptr) : gate(std::move(g)), index(open_index(tmp, gate)) {
    updater.set_merge_policy(std::make_shared<NoMergePolicy>());
  }
  ~UpdaterFixture() {
    if (gate) gate->release();
    updater.shutdown();
  }

  SegmentUpdater make() { return SegmentUpdater::create(index, index.load_metas().value(), stamper, queue.cursor(), 4).value(); }
  SegmentMeta add(const std::vector<std::string>& docs) {
    const SegmentMeta meta = testing::write_segment(index, docs);
    auto r = updater.schedule_add_segment(SegmentEntry{meta, std::nullopt, queue.cursor()}).wait();
    EXPECT_TRUE(r) << r.error().display();
    return meta;
  }
  Result<Opstamp> commit() { return updater.schedule_commit(stamper.stamp(), std::nullopt).wait(); }
  void delete_word(const std::string& word) {
    queue.push({stamper.stamp(), term_delete_target(index.schema(), testing::body_term(word)).value()});
  }
  IndexMeta on_disk() const { return testing::open_body_index(tmp.path()).load_metas().value(); }
  // The files of segments in the folder (everything but meta.json and the hidden lists).
  std::vector<std::string> segment_files() const {
    std::vector<std::string> out;
    for (const std::string& name : tmp.names()) {
      if (!name.starts_with(".") && name != "meta.json") out.push_back(name);
    }
    return out;
  }
};

// Records the ids of the segments it is offered, call by call, and merges as `inner`.
class RecordingPolicy final : public MergePolicy {
 public:
  explicit RecordingPolicy(std::shared_ptr<const MergePolicy> inner) : inner_(std::move(inner)) {}
  std::string debug() const override { return "RecordingPolicy"; }
  std::vector<MergeCandidate> compute_merge_candidates(std::span<const SegmentMeta> segments) const override {
    {
      std::lock_guard lock(mutex_);
      for (const SegmentMeta& meta : segments) offered_.insert(meta.id());
    }
    return inner_->compute_merge_candidates(segments);
  }
  bool was_offered(const SegmentId& id) const {
    std::lock_guard lock(mutex_);
    return offered_.contains(id);
  }
  void forget() {
    std::lock_guard lock(mutex_);
    offered_.clear();
  }

 private:
  std::shared_ptr<const MergePolicy> inner_;
  mutable std::mutex mutex_;
  mutable std::set<SegmentId> offered_;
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

// The commit drops the segments it emptied before it asks for merges, so they never reach
// a merge (the merge of sources without live documents is tested below).
TEST(SegmentUpdaterMerge, SegmentsACommitEmptiedAreDroppedBeforeAnyMerge) {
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

// A commit while a merge of uncommitted segments runs applies its deletes to the sources;
// the merge read its sources before, so its end applies them to the merged segment, in a
// delete file named with the commit's opstamp.
TEST(SegmentUpdaterMerge, DeletesACommitAppliedDuringTheMergeReachTheMergedSegment) {
  UpdaterFixture f(std::make_shared<MergeGate>());
  f.updater.set_merge_policy(merge_pairs());
  f.gate->hold_next_merge();
  f.add({"a", "gone"});
  f.add({"b", "gone"});
  ASSERT_TRUE(f.gate->wait_until_held());
  f.delete_word("gone");
  const Opstamp commit = f.commit().value();
  EXPECT_EQ(f.on_disk().segments.size(), 2U);  // the sources, still in merge
  f.gate->release();
  f.updater.wait_merging_threads();
  const IndexMeta meta = f.on_disk();
  EXPECT_EQ(meta.opstamp, commit);
  ASSERT_EQ(meta.segments.size(), 1U);
  const SegmentMeta& merged = meta.segments[0];
  EXPECT_EQ(merged.max_doc(), 4U);
  ASSERT_TRUE(merged.deletes());
  EXPECT_EQ(merged.deletes()->opstamp, commit);
  EXPECT_EQ(merged.num_deleted_docs(), 2U);
  EXPECT_TRUE(std::filesystem::exists(f.tmp / (merged.id().uuid_string() + "." + std::to_string(commit) + ".del")));
  EXPECT_EQ(testing::committed_bodies(f.tmp.path()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(f.updater.num_merges_done(), 1U);
}

// Every segment removed while a merge of two of them runs: the merge's end finds its
// sources in neither register and changes nothing, a segment added meanwhile stays, and
// the merged files go with the next collection.
TEST(SegmentUpdaterMerge, AMergeWhoseSourcesWereRemovedMeanwhileChangesNothing) {
  UpdaterFixture f(std::make_shared<MergeGate>());
  f.updater.set_merge_policy(merge_pairs());
  f.gate->hold_next_merge();
  f.add({"a"});
  f.add({"b"});
  ASSERT_TRUE(f.gate->wait_until_held());
  ASSERT_TRUE(f.updater.remove_all_segments());
  f.add({"new"});
  f.gate->release();
  f.updater.wait_merging_threads();
  EXPECT_EQ(f.updater.num_merges_done(), 0U);
  ASSERT_TRUE(f.commit());
  EXPECT_EQ(testing::committed_bodies(f.tmp.path()), (std::vector<std::string>{"new"}));
  EXPECT_EQ(f.segment_files().size(), 6U);  // the new segment's only
}

// Sources without a live document (a commit drops such segments, but a writer may open on
// a meta that lists them) merge into nothing: no segment is written, they are only dropped.
TEST(SegmentUpdaterMerge, AMergeOfSegmentsWithoutLiveDocumentsWritesNoSegment) {
  UpdaterFixture f;
  {
    const SegmentMeta x = testing::write_segment(f.index, {"x", "x"}, {0, 1}, 90);
    const SegmentMeta y = testing::write_segment(f.index, {"y"}, {0}, 90);
    testing::commit(f.index, {x, y}, 95);
  }
  f.updater.shutdown();
  f.updater = f.make();
  f.updater.set_merge_policy(merge_pairs());
  f.add({"z"});  // the updater now chooses merges, and offers the two committed segments
  f.updater.wait_merging_threads();
  EXPECT_EQ(f.updater.num_merges_done(), 0U);
  const IndexMeta meta = f.on_disk();
  EXPECT_TRUE(meta.segments.empty());
  EXPECT_EQ(meta.opstamp, 95U);
  EXPECT_EQ(f.segment_files().size(), 6U);  // z's: the sources were collected
}

// A commit whose meta.json could not be written leaves the committed register ahead of the
// file. A merge of committed segments that ends afterwards must not publish that register:
// it would show the failed commit's documents, and its sources as the merge read them,
// before the commit's deletes. The next commit that succeeds publishes everything.
TEST(SegmentUpdaterMerge, AMergeEndingAfterAFailedCommitPublishesNothing) {
  UpdaterFixture f(std::make_shared<MergeGate>());
  f.add({"x", "gone"});
  f.add({"y"});
  ASSERT_TRUE(f.commit());
  const std::string committed = f.tmp.read("meta.json");
  f.updater.set_merge_policy(merge_pairs());
  f.gate->hold_next_merge();
  f.add({"new"});  // offers the two committed segments, which merge
  ASSERT_TRUE(f.gate->wait_until_held());
  f.delete_word("gone");
  f.gate->fail_next_rename_to("meta.json");
  EXPECT_FALSE(f.commit());
  f.gate->release();
  f.updater.wait_merging_threads();
  EXPECT_EQ(f.tmp.read("meta.json"), committed);
  EXPECT_EQ(testing::committed_bodies(f.tmp.path()), (std::vector<std::string>{"gone", "x", "y"}));
  ASSERT_TRUE(f.commit());
  EXPECT_EQ(testing::committed_bodies(f.tmp.path()), (std::vector<std::string>{"new", "x", "y"}));
  testing::check_all_segments(testing::open_body_index(f.tmp.path()));
}

// A merge of committed segments that fails part way: meta.json stays as the commit wrote
// it, the sources stay, and the merge's files go with the next collection.
TEST(SegmentUpdaterMerge, AFailedMergeLeavesMetaAsItWas) {
  UpdaterFixture f(std::make_shared<MergeGate>());
  f.add({"a"});
  f.add({"b"});
  ASSERT_TRUE(f.commit());
  f.updater.set_merge_policy(merge_pairs());
  f.gate->fail_next_merge_write();
  ASSERT_TRUE(f.commit());  // merges the two committed segments once it has saved
  const std::string written = f.tmp.read("meta.json");
  f.updater.wait_merging_threads();
  EXPECT_EQ(f.updater.num_merges_done(), 0U);
  EXPECT_EQ(f.tmp.read("meta.json"), written);
  EXPECT_EQ(f.updater.load_meta()->segments.size(), 2U);
  EXPECT_GT(f.segment_files().size(), 12U);  // the sources' and some of the merge's
  ASSERT_TRUE(f.updater.schedule_garbage_collection().wait());
  EXPECT_EQ(f.segment_files().size(), 12U);
  EXPECT_EQ(testing::committed_bodies(f.tmp.path()), (std::vector<std::string>{"a", "b"}));
}

// Folding a merge back: the register that holds every merged id loses them and takes the
// merged entry. Ids split between the registers, or gone from both (all segments removed
// meanwhile), leave both registers as they were.
TEST(SegmentManager, AMergeIsFoldedIntoTheRegisterHoldingAllItsSources) {
  TempDir tmp;
  Index index = testing::create_index(tmp.path());
  DeleteQueue queue;
  const auto entry = [&](uint32_t max_doc) {
    return SegmentEntry{index.new_segment().meta().with_max_doc(max_doc), std::nullopt, queue.cursor()};
  };
  const SegmentEntry c1 = entry(1), c2 = entry(2), u1 = entry(3), u2 = entry(4), merged = entry(5);
  const auto ids = [](const std::vector<SegmentEntry>& entries) {
    std::set<SegmentId> out;
    for (const SegmentEntry& e : entries) out.insert(e.segment_id());
    return out;
  };
  const std::string not_found =
      "The segments that were merged could not be found in the SegmentManager. This is not necessarily a bug, and can "
      "happen after a rollback for instance.";
  struct Case {
    const char* what;
    std::vector<SegmentId> sources;
    std::optional<SegmentManager::Register> target;
    std::set<SegmentId> committed_after;
    std::set<SegmentId> uncommitted_after;
  };
  const Case cases[] = {
      {"committed", {c1.segment_id(), c2.segment_id()}, SegmentManager::Register::Committed,
       {merged.segment_id()}, {u1.segment_id(), u2.segment_id()}},
      {"uncommitted", {u2.segment_id(), u1.segment_id()}, SegmentManager::Register::Uncommitted,
       {c1.segment_id(), c2.segment_id()}, {merged.segment_id()}},
      {"split", {c1.segment_id(), u1.segment_id()}, std::nullopt,
       {c1.segment_id(), c2.segment_id()}, {u1.segment_id(), u2.segment_id()}},
      {"removed", {SegmentId::generate_random(), c1.segment_id()}, std::nullopt,
       {c1.segment_id(), c2.segment_id()}, {u1.segment_id(), u2.segment_id()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SegmentManager manager({c1, c2});
    manager.add_uncommitted(u1);
    manager.add_uncommitted(u2);
    auto r = manager.replace_merged(c.sources, merged);
    if (c.target) {
      ASSERT_TRUE(r) << r.error().display();
      EXPECT_EQ(*r, *c.target);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind(), TeralithError::Kind::InvalidArgument);
      EXPECT_EQ(r.error().text(), not_found);
    }
    std::set<SegmentId> committed;
    for (const SegmentMeta& meta : manager.committed_metas()) committed.insert(meta.id());
    EXPECT_EQ(committed, c.committed_after);
    std::set<SegmentId> all = c.committed_after;
    all.insert(c.uncommitted_after.begin(), c.uncommitted_after.end());
    EXPECT_EQ(ids(manager.all_entries()), all);
  }
}

// Blocks the updater's thread in its first call until released, and merges nothing.
class BlockingPolicy final : public MergePolicy {
 public:
  std::string debug() const override { return "BlockingPolicy"; }
  std::vector<MergeCandidate> compute_merge_candidates(std::span<const SegmentMeta>) const override {
    std::unique_lock lock(mutex_);
    if (!entered_) {
      entered_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
    }
    return {};
  }
  bool wait_until_entered() const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return entered_; });
  }
  void release() const {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable bool entered_ = false;
  mutable bool released_ = false;
};

// A commit queued before the updater is killed still runs, but a killed updater writes no
// meta.json: only a live writer may publish.
TEST(SegmentUpdaterCommit, ACommitQueuedBeforeTheKillLeavesMetaUntouched) {
  UpdaterFixture f;
  f.add({"a"});
  ASSERT_TRUE(f.commit());
  const std::string before = f.tmp.read("meta.json");
  auto policy = std::make_shared<BlockingPolicy>();
  f.updater.set_merge_policy(policy);
  auto added = f.updater.schedule_add_segment(
      SegmentEntry{testing::write_segment(f.index, {"b"}), std::nullopt, f.queue.cursor()});
  const bool entered = policy->wait_until_entered();  // the updater's thread is in the add task
  auto committed = f.updater.schedule_commit(f.stamper.stamp(), std::string("payload"));
  f.updater.kill();
  policy->release();
  ASSERT_TRUE(entered);
  EXPECT_TRUE(std::move(added).wait());
  EXPECT_TRUE(std::move(committed).wait());
  EXPECT_EQ(f.tmp.read("meta.json"), before);
  EXPECT_EQ(testing::committed_bodies(f.tmp.path()), (std::vector<std::string>{"a"}));
}

// Choosing merges takes an opstamp each time, after an added segment, an ended merge and a
// commit alike, so the opstamps a caller sees are not consecutive.
TEST(SegmentUpdaterMerge, EveryChoiceOfMergesTakesAnOpstamp) {
  UpdaterFixture f;  // the stamper starts at 100
  f.updater.set_merge_policy(merge_pairs());
  f.add({"a"});  // 100
  f.add({"b"});  // 101, and starts a merge
  f.updater.wait_merging_threads();  // the merge's end: 102
  ASSERT_EQ(f.updater.num_merges_done(), 1U);
  EXPECT_EQ(f.commit().value(), 103U);
  EXPECT_EQ(f.stamper.stamp(), 105U);  // the commit chose merges with 104
}

// A segment alone in its register is worth merging only to drop its deleted documents.
TEST(SegmentUpdaterMerge, ALoneSegmentIsOfferedOnlyWithDeletedDocuments) {
  UpdaterFixture f;
  auto policy = std::make_shared<RecordingPolicy>(std::make_shared<NoMergePolicy>());
  f.updater.set_merge_policy(policy);
  const SegmentMeta lone = f.add({"a", "b"});
  ASSERT_TRUE(f.commit());
  EXPECT_FALSE(policy->was_offered(lone.id()));  // neither uncommitted nor committed
  f.delete_word("a");
  ASSERT_TRUE(f.commit());
  EXPECT_TRUE(policy->was_offered(lone.id()));
}

// Segments in a running merge are not offered again until it ends, whatever is added.
TEST(SegmentUpdaterMerge, SegmentsInARunningMergeAreNotOfferedAgain) {
  UpdaterFixture f(std::make_shared<MergeGate>());
  auto policy = std::make_shared<RecordingPolicy>(merge_pairs());
  f.updater.set_merge_policy(policy);
  f.gate->hold_next_merge();
  const SegmentMeta a = f.add({"a"});
  const SegmentMeta b = f.add({"b"});
  ASSERT_TRUE(f.gate->wait_until_held());
  policy->forget();
  const SegmentMeta c = f.add({"c"});
  const SegmentMeta d = f.add({"d"});  // offered with c, and merged with it
  ASSERT_TRUE(f.commit());  // a and b are committed now, still in merge
  EXPECT_TRUE(policy->was_offered(c.id()));
  EXPECT_TRUE(policy->was_offered(d.id()));
  EXPECT_FALSE(policy->was_offered(a.id()));
  EXPECT_FALSE(policy->was_offered(b.id()));
  f.gate->release();
  f.updater.wait_merging_threads();
  EXPECT_FALSE(policy->was_offered(a.id()));
  EXPECT_FALSE(policy->was_offered(b.id()));
  EXPECT_GE(f.updater.num_merges_done(), 2U);  // then the two merged segments, once committed
  EXPECT_EQ(testing::committed_bodies(f.tmp.path()), (std::vector<std::string>{"a", "b", "c", "d"}));
}

}  // namespace
}  // namespace teralith
