// A reload after a commit has no caller to return its failure to: its record is the only
// trace of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "support/writer_fixture.hpp"
#include "teralith/reader/index_reader.hpp"
#include "test_support/temp_dir.hpp"

namespace teralith {
namespace {

using common::LogLevel;
using fw::testing::TempDir;
using testing::LogCapture;
using testing::LogRecord;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(ReaderRecords, AReloadThatFailsAfterACommitIsReported) {
  TempDir tmp;
  Index index = testing::create_index(tmp.path());
  IndexReader reader = index.reader_builder().reload_policy(ReloadPolicy::OnCommit).try_into().value();
  LogCapture logs(LogLevel::error);
  const SegmentMeta broken = testing::write_segment(index, {"a"});
  const std::string missing = broken.relative_path(SegmentComponent::FastFields);
  std::filesystem::remove(tmp / missing);
  testing::commit(index, {broken}, 7);
  const auto record = logs.wait_for([](const LogRecord& r) { return r.target == "teralith::reader"; });
  ASSERT_TRUE(record);
  EXPECT_EQ(record->level, LogLevel::error);
  EXPECT_THAT(record->text, StartsWith("Error while loading searcher after commit was detected. "));
  EXPECT_THAT(record->text, HasSubstr(missing));
  EXPECT_EQ(reader.searcher().segment_readers().size(), 0u);  // the previous searcher stays
}

}  // namespace
}  // namespace teralith
