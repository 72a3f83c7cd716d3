// A writer session (deletes, adds, a commit) whose file-system calls fail in turn. A
// session that reports a failure leaves the previous commit after a crash; one that
// reports success has its commit durable. Only the clean-up after a durable commit (the
// collection of unused files and its list) may fail unreported. Every segment found
// after the crash reads back whole.
#include <gtest/gtest.h>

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

// The session under test: it deletes part of one segment and the whole of another, and
// adds two documents; `round` makes them new each time.
Result<Opstamp> session(const Index& index, FaultInjectingFileSystem& fs, Op op, int nth, int round) {
  IndexWriter writer = FW_TRY(IndexWriter::open(index, 1, kFaultBudget));
  writer.segment_updater().set_merge_policy(std::make_shared<NoMergePolicy>());
  // Failures start after the writer has opened (its lock and first collection).
  fs.clear_faults();
  if (nth > 0) fs.fail(op, nth);
  writer.delete_term(testing::body_term("old"));
  writer.delete_term(testing::body_term(tag_of(round - 1)));
  const std::string tag = tag_of(round);
  FW_TRY(writer.add_document(testing::body_doc(tag + " old")));
  FW_TRY(writer.add_document(testing::body_doc(tag + " new")));
  return writer.commit();
}

// What the index holds after the session succeeded on `before`.
std::vector<std::string> after_success(std::vector<std::string> before, int round) {
  const std::string previous = tag_of(round - 1) + " ";
  std::erase_if(before, [&](const std::string& body) { return body.ends_with(" old") || body.starts_with(previous); });
  const std::string tag = tag_of(round);
  before.push_back(tag + " new");
  before.push_back(tag + " old");
  std::sort(before.begin(), before.end());
  return before;
}

TEST(WriterFaults, EveryFailingCallLeavesTheLastCommit) {
  TempDir tmp;
  testing::create_index(tmp.path());
  auto fs = std::make_shared<FaultInjectingFileSystem>();
  std::array<int, posix_file::kOpCount> calls{};
  {
    Index index = testing::open_body_index(tmp.path(), fs);
    ASSERT_TRUE(session(index, *fs, Op::open, 0, 0));
    ASSERT_TRUE(session(index, *fs, Op::open, 0, 1));
    for (int op = 0; op < posix_file::kOpCount; ++op) calls[op] = fs->calls(static_cast<Op>(op));
  }
  fs->crash();
  int round = 2;
  std::array<int, posix_file::kOpCount> reported{};
  for (Op op : {Op::write, Op::fsync, Op::rename, Op::unlink}) {
    ASSERT_GT(calls[static_cast<size_t>(op)], 0);
    for (int n = 1; n <= calls[static_cast<size_t>(op)]; ++n, ++round) {
      SCOPED_TRACE(::testing::Message() << "call " << n << " of kind " << static_cast<int>(op));
      const std::vector<std::string> before = testing::committed_bodies(tmp.path());
      Result<Opstamp> r = std::unexpected(TeralithError::internal_error("not run"));
      {
        Index index = testing::open_body_index(tmp.path(), fs);
        r = session(index, *fs, op, n, round);
      }
      fs->crash();
      const std::vector<std::string> after = testing::committed_bodies(tmp.path());
      if (r) {
        EXPECT_EQ(after, after_success(before, round));
      } else {
        ++reported[static_cast<size_t>(op)];
        EXPECT_EQ(after, before);
      }
      testing::check_all_segments(testing::open_body_index(tmp.path()));
    }
  }
  // Writing, flushing and renaming are what a commit is made of: most of their failures
  // come before the commit is durable and must be reported.
  for (Op op : {Op::write, Op::fsync, Op::rename}) {
    EXPECT_GT(reported[static_cast<size_t>(op)] * 2, calls[static_cast<size_t>(op)]) << static_cast<int>(op);
  }
}

}  // namespace
}  // namespace teralith
