/*
 * Tests the level filter, the exchange of sinks and the step timer. The fixture installs a sink
 * that copies records into records_, and each test sets the maximum level it needs before logging.
 * Sink and level belong to the whole process, so TearDown restores both; LogDefaults depends on
 * that when it runs in the same process as the other tests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "teralith_common/log.hpp"

namespace teralith::common {
namespace {

// Owns its strings, because the views given to the sink need not outlive the call.
struct Record {
  LogLevel level;
  std::string target;
  std::string text;
};

// Collects the records of one test and puts the process's sink and level back afterwards.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_level_ = max_log_level();
    // The lambda captures this, so it must be uninstalled before the fixture is destroyed.
    // TearDown does that.
    saved_sink_ = set_log_sink([this](LogLevel level, std::string_view target, std::string_view text) {
      records_.push_back({level, std::string(target), std::string(text)});
    });
  }
  void TearDown() override {
    set_log_sink(std::move(saved_sink_));
    set_max_log_level(saved_level_);
  }

  std::vector<Record> records_;

 private:
  LogLevel saved_level_ = LogLevel::off;
  LogSink saved_sink_;
};

TEST_F(LogTest, RecordsBelowTheLevelAreDroppedWithoutBuildingTheirText) {
  struct Case {
    LogLevel max;
    LogLevel record;
    bool written;
  };
  const Case cases[] = {
      {LogLevel::off, LogLevel::error, false},   {LogLevel::off, LogLevel::trace, false},
      {LogLevel::error, LogLevel::error, true},  {LogLevel::error, LogLevel::warn, false},
      {LogLevel::warn, LogLevel::error, true},   {LogLevel::warn, LogLevel::warn, true},
      {LogLevel::warn, LogLevel::info, false},   {LogLevel::info, LogLevel::debug, false},
      {LogLevel::debug, LogLevel::debug, true},  {LogLevel::debug, LogLevel::trace, false},
      {LogLevel::trace, LogLevel::trace, true},  {LogLevel::trace, LogLevel::error, true},
  };
  // Each case logs twice, once with a callable and once with fixed text. A record that passes the
  // filter therefore adds two entries and runs the callable once; a dropped one adds none and must
  // not run it.
  for (const Case& c : cases) {
    // Adds both level names to failure messages, which would otherwise not tell which case failed.
    SCOPED_TRACE(std::string(log_level_name(c.max)) + " " + std::string(log_level_name(c.record)));
    records_.clear();
    set_max_log_level(c.max);
    int built = 0;
    log_record(c.record, "teralith::test", [&] {
      ++built;
      return std::string("built");
    });
    log_record(c.record, "teralith::test", "fixed");
    EXPECT_EQ(log_enabled(c.record), c.written);
    EXPECT_EQ(built, c.written ? 1 : 0);
    EXPECT_EQ(records_.size(), c.written ? 2u : 0u);
  }
}

TEST_F(LogTest, TheSinkReceivesLevelTargetAndText) {
  set_max_log_level(LogLevel::info);
  log_warn("teralith::indexer::merger", [] { return "Merge of " + std::to_string(2) + " was cancelled"; });
  log_info("teralith::indexer::index_writer", "Preparing commit");
  log_debug("teralith::indexer::merger", "write-postings");
  // Stops the test if the count is wrong, since the lines below index into records_. The debug
  // record is missing because the maximum is info.
  ASSERT_EQ(records_.size(), 2u);
  EXPECT_EQ(records_[0].level, LogLevel::warn);
  EXPECT_EQ(records_[0].target, "teralith::indexer::merger");
  EXPECT_EQ(records_[0].text, "Merge of 2 was cancelled");
  EXPECT_EQ(records_[1].level, LogLevel::info);
  EXPECT_EQ(records_[1].target, "teralith::indexer::index_writer");
  EXPECT_EQ(records_[1].text, "Preparing commit");

  // An empty sink drops records; the replaced sink comes back to the caller.
  LogSink ours = set_log_sink(nullptr);
  log_error("teralith::test", "dropped");
  // Puts the collecting sink back and, in the same call, checks that the sink it replaced was the
  // empty one.
  EXPECT_FALSE(set_log_sink(std::move(ours)));
  log_error("teralith::test", "kept");
  // Two earlier records plus "kept"; the one logged while the sink was empty left no trace.
  ASSERT_EQ(records_.size(), 3u);
  EXPECT_EQ(records_[2].text, "kept");
}

// Uses plain TEST, since the fixture would install a sink and hide the defaults.
TEST(LogDefaults, NothingIsWrittenUntilTheProgramAsks) {
  // No sink is installed and the level is off: even an error record is dropped unbuilt.
  EXPECT_EQ(max_log_level(), LogLevel::off);
  EXPECT_FALSE(log_enabled(LogLevel::error));
  bool built = false;
  log_error("teralith::test", [&] {
    built = true;
    return std::string("dropped");
  });
  EXPECT_FALSE(built);
}

TEST_F(LogTest, StepTimerLogsTheDurationAtDebugWhenTheStepEnds) {
  // Has to come before the timer is built, because the constructor decides whether to take the
  // time.
  set_max_log_level(LogLevel::debug);
  {
    StepTimer timer("teralith::indexer::merger", "write-fast-fields");
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    // The timer writes nothing until its destructor runs at the end of the block.
    EXPECT_TRUE(records_.empty());
  }
  ASSERT_EQ(records_.size(), 1u);
  EXPECT_EQ(records_[0].level, LogLevel::debug);
  EXPECT_EQ(records_[0].target, "teralith::indexer::merger");
  EXPECT_THAT(records_[0].text, ::testing::MatchesRegex("write-fast-fields took [0-9]+\\.[0-9][0-9][0-9] ms"));
  // sleep_for waits at least the time asked for and the timer started before it, so 3.0 is a firm
  // lower bound. stod stops reading at the space before "ms".
  EXPECT_GE(std::stod(records_[0].text.substr(std::string("write-fast-fields took ").size())), 3.0);

  // A step that started while debug records were off is not timed, even if they are on at its end.
  records_.clear();
  set_max_log_level(LogLevel::info);
  {
    StepTimer timer("teralith::indexer::merger", "write-postings");
    // Debug is on again when the destructor runs, but no start time was stored, so it returns
    // without a record.
    set_max_log_level(LogLevel::debug);
  }
  EXPECT_TRUE(records_.empty());
}

}  // namespace
}  // namespace teralith::common
