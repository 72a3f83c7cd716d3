// Writer sessions whose file-system calls fail in turn: one of deletes, adds and a commit,
// and one whose commit is followed by a merge of committed segments, whose end rewrites
// meta.json. A session that reports a failure leaves the previous commit after a crash;
// one that reports success has its commit durable, and a merge that fails afterwards
// loses nothing. Only the clean-up after a durable commit or merge (the collection of
// unused files and its list) may fail unreported. Every segment found after the crash
// reads back whole.
#include <gtest/gtest.h>

#include <functional>

#include "indexer/segment_updater.hpp"
#include "support/writer_fixture.hpp"
#include "teralith/indexer/index_writer.hpp"
#include "test_support/temp_dir.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
namespace {

using fw::testing::TempDir;
using posix_file::FaultInjectingFileSystem;
using posix_file::Op;

constexpr uint64_t kFaultBudget = 15'000'000;

std::string tag_of(int round) { return "r" + std::to_string(1000 + round); }

// What a session does with its writer; `round` makes its documents new each time.
using Session = std::function<Result<Opstamp>(IndexWriter&, int round)>;
// What the index holds after a session succeeded on `before`.
using Expected = std::function<std::vector<std::string>(std::vector<std::string> before, int round)>;

// Opens a writer on `index` with `policy`, starts failing the `nth` call of `op` (none
// when nth is 0), and runs the session.
Result<Opstamp> run_session(const Index& index, FaultInjectingFileSystem& fs, std::shared_ptr<const MergePolicy> policy,
                            const Session& session, Op op, int nth, int round) {
  IndexWriter writer = FW_TRY(IndexWriter::open(index, 1, kFaultBudget));
  writer.segment_updater().set_merge_policy(std::move(policy));
  // Failures start after the writer has opened (its lock and first collection).
  fs.clear_faults();
  if (nth > 0) fs.fail(op, nth);
  Result<Opstamp> r = session(writer, round);
  // Merges end while the faults apply, not cut short by the writer's end.
  writer.wait_merging_threads();
  return r;
}

// The calls of each kind that two sessions without faults made, and how many of the
// sessions failing one of them reported a failure.
struct Tally {
  std::array<int, posix_file::kOpCount> calls{};
  std::array<int, posix_file::kOpCount> reported{};
  bool merged = false;  // the second session without faults ended with one segment
};

// Runs the session twice without faults to count its calls, then once failing each
// write, fsync, rename and unlink in turn, with a crash after every session.
void fail_each_call(const std::function<std::shared_ptr<const MergePolicy>()>& policy, const Session& session,
                    const Expected& expected, Tally& tally) {
  TempDir tmp;
  testing::create_index(tmp.path());
  auto fs = std::make_shared<FaultInjectingFileSystem>();
  {
    Index index = testing::open_body_index(tmp.path(), fs);
    ASSERT_TRUE(run_session(index, *fs, policy(), session, Op::open, 0, 0));
    ASSERT_TRUE(run_session(index, *fs, policy(), session, Op::open, 0, 1));
    tally.merged = testing::open_body_index(tmp.path()).load_metas()->segments.size() == 1;
    for (int op = 0; op < posix_file::kOpCount; ++op) tally.calls[op] = fs->calls(static_cast<Op>(op));
  }
  fs->crash();
  int round = 2;
  for (Op op : {Op::write, Op::fsync, Op::rename, Op::unlink}) {
    ASSERT_GT(tally.calls[static_cast<size_t>(op)], 0);
    for (int n = 1; n <= tally.calls[static_cast<size_t>(op)]; ++n, ++round) {
      SCOPED_TRACE(::testing::Message() << "call " << n << " of kind " << static_cast<int>(op));
      const std::vector<std::string> before = testing::committed_bodies(tmp.path());
      Result<Opstamp> r = std::unexpected(TeralithError::internal_error("not run"));
      {
        Index index = testing::open_body_index(tmp.path(), fs);
        r = run_session(index, *fs, policy(), session, op, n, round);
      }
      fs->crash();
      const std::vector<std::string> after = testing::committed_bodies(tmp.path());
      if (r) {
        EXPECT_EQ(after, expected(before, round));
      } else {
        ++tally.reported[static_cast<size_t>(op)];
        EXPECT_EQ(after, before);
      }
      testing::check_all_segments(testing::open_body_index(tmp.path()));
    }
  }
}

// Writing, flushing and renaming are what a commit is made of: most of their failures
// come before the commit is durable and must be reported.
void expect_most_reported(const Tally& tally) {
  for (Op op : {Op::write, Op::fsync, Op::rename}) {
    const auto kind = static_cast<size_t>(op);
    EXPECT_GT(tally.reported[kind] * 2, tally.calls[kind]) << static_cast<int>(op);
  }
}

// Deletes part of one segment and the whole of another, and adds two documents.
Result<Opstamp> deletes_and_adds(IndexWriter& writer, int round) {
  writer.delete_term(testing::body_term("old"));
  writer.delete_term(testing::body_term(tag_of(round - 1)));
  const std::string tag = tag_of(round);
  FW_TRY(writer.add_document(testing::body_doc(tag + " old")));
  FW_TRY(writer.add_document(testing::body_doc(tag + " new")));
  return writer.commit();
}

std::vector<std::string> after_deletes_and_adds(std::vector<std::string> before, int round) {
  const std::string previous = tag_of(round - 1) + " ";
  std::erase_if(before, [&](const std::string& body) { return body.ends_with(" old") || body.starts_with(previous); });
  const std::string tag = tag_of(round);
  before.push_back(tag + " new");
  before.push_back(tag + " old");
  std::sort(before.begin(), before.end());
  return before;
}

TEST(WriterFaults, EveryFailingCallLeavesTheLastCommit) {
  Tally tally;
  fail_each_call([] { return std::make_shared<NoMergePolicy>(); }, deletes_and_adds, after_deletes_and_adds, tally);
  expect_most_reported(tally);
}

// Deletes the one document of the last segment that holds "drop" and adds a new segment:
// the commit leaves two committed segments, one with deletes, which the policy merges
// right after, rewriting meta.json. So every session runs a merge that reads a delete
// file, writes a whole segment and publishes it.
Result<Opstamp> commit_then_merge(IndexWriter& writer, int round) {
  writer.delete_term(testing::body_term("drop"));
  const std::string tag = tag_of(round);
  FW_TRY(writer.add_document(testing::body_doc(tag + " keep")));
  FW_TRY(writer.add_document(testing::body_doc(tag + " drop")));
  return writer.commit();
}

std::vector<std::string> after_commit_then_merge(std::vector<std::string> before, int round) {
  std::erase_if(before, [](const std::string& body) { return body.ends_with(" drop"); });
  const std::string tag = tag_of(round);
  before.push_back(tag + " drop");
  before.push_back(tag + " keep");
  std::sort(before.begin(), before.end());
  return before;
}

TEST(WriterFaults, EveryFailingCallOfACommitAndItsMergeLosesNothing) {
  const auto pairs = [] {
    auto policy = std::make_shared<LogMergePolicy>();
    policy->min_num_segments = 2;
    return policy;
  };
  Tally tally;
  fail_each_call(pairs, commit_then_merge, after_commit_then_merge, tally);
  EXPECT_TRUE(tally.merged);
  // The merge's calls come after the commit is durable, so only the commit's failures are
  // reported, and how many calls each part makes varies with the merge.
  for (Op op : {Op::write, Op::fsync, Op::rename}) EXPECT_GT(tally.reported[static_cast<size_t>(op)], 0);
}

}  // namespace
}  // namespace teralith
