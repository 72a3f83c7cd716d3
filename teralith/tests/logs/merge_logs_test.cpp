// Nobody waits for a merge's result: its records are all that tells of a merge that
// failed, and of the merger's steps and how long they took.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "indexer/segment_updater.hpp"
#include "support/log_capture.hpp"
#include "support/writer_fixture.hpp"
#include "test_support/temp_dir.hpp"

namespace teralith {
namespace {

using common::LogLevel;
using fw::testing::TempDir;
using testing::LogCapture;
using testing::LogRecord;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

const std::string kMergeUpdaterLog = "teralith::indexer::segment_updater";
const std::string kMergerLog = "teralith::indexer::merger";

// Runs a SegmentUpdater over a fresh index in a temporary folder. Members are initialised in
// declaration order and updater is built from index, stamper and queue, so it must stay declared
// after them.
struct UpdaterFixture {
  TempDir tmp;
  Index index = testing::create_index(tmp.path());
  DeleteQueue queue;
  Stamper stamper{100};
  SegmentUpdater updater =
      SegmentUpdater::create(index, index.load_metas().value(), stamper, queue.cursor(), 4).value();

  // Keeps commits from starting merges until a test calls merge_pairs, so each test decides which
  // commit triggers one.
  UpdaterFixture() { updater.set_merge_policy(std::make_shared<NoMergePolicy>()); }
  // Runs before the members are destroyed, so the updater is shut down while the index, queue and
  // stamper still exist.
  ~UpdaterFixture() { updater.shutdown(); }

  // Writes the segment's files first and then hands the updater an entry for them, waiting until
  // it is taken in. The segment is not committed until commit() is called.
  SegmentMeta add(const std::vector<std::string>& docs) {
    const SegmentMeta meta = testing::write_segment(index, docs);
    EXPECT_TRUE(updater.schedule_add_segment(SegmentEntry{meta, std::nullopt, queue.cursor()}).wait());
    return meta;
  }
  Result<Opstamp> commit() { return updater.schedule_commit(stamper.stamp(), std::nullopt).wait(); }
  // Lowers the minimum to 2 so that a pair of segments is enough. The tests follow it with a
  // commit, which is what sets the merge going.
  void merge_pairs() {
    auto policy = std::make_shared<LogMergePolicy>();
    policy->min_num_segments = 2;
    updater.set_merge_policy(std::move(policy));
  }
};

TEST(MergeRecords, AMergeThatFailsIsReportedWithItsSegmentsAndTheError) {
  UpdaterFixture f;
  const SegmentMeta a = f.add({"a b"});
  const SegmentMeta b = f.add({"c"});
  ASSERT_TRUE(f.commit());
  // The commit below needs no file of the segments; the merge after it does.
  const std::string missing = b.relative_path(SegmentComponent::FastFields);
  std::filesystem::remove(f.tmp / missing);
  // Starts after the first commit, whose own "save metas" would otherwise add to the four records
  // counted below.
  LogCapture logs(LogLevel::info);
  f.merge_pairs();
  ASSERT_TRUE(f.commit());
  f.updater.wait_merging_threads();
  EXPECT_EQ(f.updater.num_merges_done(), 0u);

  const std::vector<LogRecord> records = logs.of({kMergeUpdaterLog});
  // Must stop the test on a mismatch, because the lines below index up to records[3].
  ASSERT_EQ(records.size(), 4u) << ::testing::PrintToString(records);
  EXPECT_EQ(records[0], (LogRecord{LogLevel::info, kMergeUpdaterLog, "save metas"}));
  EXPECT_EQ(records[1], (LogRecord{LogLevel::info, kMergeUpdaterLog, "Running garbage collection"}));
  const std::string ab = "[" + a.id().display() + ", " + b.id().display() + "]";
  const std::string ba = "[" + b.id().display() + ", " + a.id().display() + "]";
  // Cuts off the prefix to leave the bracketed list of ids. The two segments may come in either
  // order, so both are accepted, and the cancellation record must then repeat the same list.
  const std::string ids = records[2].text.substr(std::string("Starting merge  - ").size());
  EXPECT_EQ(records[2].level, LogLevel::info);
  EXPECT_THAT(records[2].text, StartsWith("Starting merge  - "));
  EXPECT_THAT(ids, ::testing::AnyOf(ab, ba));
  EXPECT_EQ(records[3].level, LogLevel::warn);
  EXPECT_THAT(records[3].text, StartsWith("Merge of " + ids + " was cancelled: "));
  EXPECT_THAT(records[3].text, HasSubstr(missing));
  // The missing file stops the merge before the merger logs its first step.
  EXPECT_TRUE(logs.of({kMergerLog}).empty());
}

// "write-fast-fields took 1.234 ms" -> "write-fast-fields took _ ms".
std::string without_duration(const std::string& text) {
  // Untimed steps such as "write-postings" have no such part and come back unchanged.
  const size_t at = text.find(" took ");
  if (at == std::string::npos) return text;
  // The duration's form is checked here, before it is replaced, since the comparison of steps no
  // longer sees it.
  EXPECT_THAT(text.substr(at), MatchesRegex(" took [0-9]+\\.[0-9]{3} ms"));
  return text.substr(0, at) + " took _ ms";
}

TEST(MergeRecords, AMergeLogsTheMergersStepsWithTheDurationsOfTheTimedOnes) {
  UpdaterFixture f;
  f.add({"a b"});
  f.add({"c"});
  // The merger's steps are logged at debug level, so a capture at info would miss them. Both
  // segments are still uncommitted here, and the one commit below makes them a pair to merge.
  LogCapture logs(LogLevel::debug);
  f.merge_pairs();
  ASSERT_TRUE(f.commit());
  f.updater.wait_merging_threads();
  ASSERT_EQ(f.updater.num_merges_done(), 1u);

  std::vector<std::string> steps;
  for (const LogRecord& r : logs.of({kMergerLog})) {
    EXPECT_EQ(r.level, LogLevel::debug) << r.text;
    steps.push_back(without_duration(r.text));
  }
  // The order matters as well as the names: a timed step's "took" record follows the records of
  // the work inside it.
  EXPECT_EQ(steps, (std::vector<std::string>{"write-fieldnorms", "write-postings", "write-postings-for-field took _ ms",
                                             "write-storagefields", "write-storable-field",
                                             "write-storable-fields took _ ms", "write-fastfields",
                                             "write-fast-fields took _ ms", "close-serializer"}));
  const auto ended = logs.wait_for([](const LogRecord& r) { return r.text.starts_with("End merge "); });
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->target, kMergeUpdaterLog);
  // Two segments of one document each give max_doc 2, and no deletes are carried over. The id is
  // new for each run, so only its eight hex digits are matched.
  EXPECT_THAT(ended->text, MatchesRegex("End merge Some\\(InnerSegmentMeta \\{ segment_id: Seg\\([0-9a-f]{8}\\), "
                                        "max_doc: 2, deletes: None \\}\\)"));
}

}  // namespace
}  // namespace teralith
