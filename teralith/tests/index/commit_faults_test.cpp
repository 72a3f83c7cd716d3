// Commits whose file-system calls fail, or that a crash interrupts: the commit reports
// the failure, and after a crash the index opens with the last successful commit, never
// with a meta file that is torn or names a segment whose bytes were not flushed.
#include <gtest/gtest.h>

#include "posix_file/fault_injecting_file_system.hpp"
#include "test_support/temp_dir.hpp"
#include "teralith/directory/mmap_directory.hpp"
#include "teralith/index/index.hpp"
#include "teralith/schema/text_options.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
namespace {

using posix_file::FaultInjectingFileSystem;
using posix_file::Op;
using fw::testing::TempDir;

Schema stored_title_schema() {
  SchemaBuilder builder;
  builder.add_text_field("title", TextOptions().set_stored());
  return std::move(builder).build();
}

Index open_index(const TempDir& tmp, std::shared_ptr<FaultInjectingFileSystem> fs = nullptr) {
  auto dir = MmapDirectory::open(tmp.path(), std::move(fs)).value();
  return open_index_checking_schema(std::make_unique<MmapDirectory>(std::move(dir)), stored_title_schema()).value();
}

// One commit as the writer makes it: a new segment's file written and finished, then a
// meta file naming that segment, with a new opstamp.
Result<void> commit(const Index& index, uint64_t opstamp) {
  auto meta = FW_TRY(index.load_metas());
  Segment segment = index.new_segment();
  auto writer = FW_TRY(segment.open_write(SegmentComponent::Store));
  FW_TRY(writer->write_all(std::string_view("documents")));
  FW_TRY(common::terminate(std::move(writer)));
  meta.segments.push_back(segment.meta().with_max_doc(1));
  meta.opstamp = opstamp;
  return save_metas(meta, index.directory());
}

// What a reader finds after the crash: the opstamp, and each named segment's bytes.
std::pair<uint64_t, std::vector<std::string>> committed(const TempDir& tmp) {
  Index index = open_index(tmp);
  std::vector<std::string> stores;
  const std::vector<SegmentMeta> metas = index.searchable_segment_metas().value();
  for (const SegmentMeta& meta : metas) {
    auto bytes = index.segment(meta).open_read(SegmentComponent::Store);
    stores.push_back(bytes ? std::string(bytes->read_bytes().value().as_string_view()) : "unreadable");
  }
  return {index.load_metas().value().opstamp, stores};
}

std::array<int, posix_file::kOpCount> calls_of_one_commit() {
  TempDir tmp;
  auto fs = std::make_shared<FaultInjectingFileSystem>();
  Index index = open_index(tmp, fs);
  fs->clear_faults();
  EXPECT_TRUE(commit(index, 1));
  std::array<int, posix_file::kOpCount> calls{};
  for (int op = 0; op < posix_file::kOpCount; ++op) calls[op] = fs->calls(static_cast<Op>(op));
  return calls;
}

TEST(FailingCommits, ACommitSurvivesACrash) {
  TempDir tmp;
  auto fs = std::make_shared<FaultInjectingFileSystem>();
  ASSERT_TRUE(commit(open_index(tmp, fs), 5));
  fs->crash();
  EXPECT_EQ(committed(tmp), (std::pair<uint64_t, std::vector<std::string>>{5, {"documents"}}));
}

// Every call of a commit fails in turn. A commit that reports success must survive a crash
// whole; any other must report its failure and leave the previous commit after a crash.
// Only closing a folder opened to flush it may fail unreported: it loses nothing.
TEST(FailingCommits, EveryFailedCallLeavesThePreviousCommit) {
  const auto calls = calls_of_one_commit();
  TempDir tmp;
  auto fs = std::make_shared<FaultInjectingFileSystem>();
  ASSERT_TRUE(commit(open_index(tmp, fs), 1));
  fs->crash();
  for (Op op : {Op::open, Op::write, Op::fsync, Op::close, Op::rename, Op::unlink}) {
    for (int n = 1; n <= calls[static_cast<size_t>(op)]; ++n) {
      SCOPED_TRACE(::testing::Message() << "call " << n << " of kind " << static_cast<int>(op));
      const auto before = committed(tmp);
      Index index = open_index(tmp, fs);
      fs->clear_faults();
      fs->fail(op, n);
      auto r = commit(index, before.first + 1);
      fs->crash();
      const auto after = committed(tmp);
      if (r) {
        EXPECT_EQ(op, Op::close);
        EXPECT_EQ(after.first, before.first + 1);
        EXPECT_EQ(after.second.size(), before.second.size() + 1);
      } else {
        EXPECT_EQ(after, before);
      }
    }
  }
}

}  // namespace
}  // namespace teralith
