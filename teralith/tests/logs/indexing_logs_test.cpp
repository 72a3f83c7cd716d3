// The index writer's records: the steps of a commit, which a program at the default level
// does not hear of, and the tokens dropped for their length, which it does.
#include <gtest/gtest.h>

#include "postings/indexing_context.hpp"
#include "postings/indexing_term.hpp"
#include "postings/specialized_postings_writer.hpp"
#include "support/log_capture.hpp"
#include "support/writer_fixture.hpp"
#include "teralith/indexer/index_writer.hpp"
#include "teralith/tokenizer/tokenized_string.hpp"
#include "test_support/temp_dir.hpp"

namespace teralith {
namespace {

using common::LogLevel;
using fw::testing::TempDir;
using testing::LogCapture;
using testing::LogRecord;

TEST(CommitRecords, ACommitTellsItsStepsAtInfoLevelAndNothingAtTheDefaultLevel) {
  const std::string writer_log = "teralith::indexer::index_writer";
  const std::string updater_log = "teralith::indexer::segment_updater";
  TempDir tmp;
  Index index = testing::create_index(tmp.path());
  IndexWriter writer = IndexWriter::open(index, 1, IndexWriter::kMemoryBudgetMin).value();
  ASSERT_TRUE(writer.add_document(testing::body_doc("a b")));
  {
    LogCapture logs(LogLevel::info);
    const std::string opstamp = std::to_string(writer.commit().value());
    EXPECT_EQ(logs.records(), (std::vector<LogRecord>{
                                  {LogLevel::info, writer_log, "Preparing commit"},
                                  {LogLevel::info, writer_log, "Prepared commit " + opstamp},
                                  {LogLevel::info, "teralith::indexer::prepared_commit", "committing " + opstamp},
                                  {LogLevel::info, updater_log, "save metas"},
                                  {LogLevel::info, updater_log, "Running garbage collection"},
                                  {LogLevel::info, "teralith::directory::managed_directory", "Garbage collect"},
                              }));
  }
  // A program at the default level hears nothing of its ordinary commits.
  ASSERT_TRUE(writer.add_document(testing::body_doc("c")));
  LogCapture quiet(LogLevel::warn);
  ASSERT_TRUE(writer.commit());
  EXPECT_EQ(quiet.records(), std::vector<LogRecord>{});
}

PreTokenizedStream stream_of(std::vector<std::pair<std::string, size_t>> tokens) {
  PreTokenizedString s;
  for (auto& [text, position] : tokens) {
    Token t;
    t.text = std::move(text);
    t.position = position;
    s.tokens.push_back(std::move(t));
  }
  return PreTokenizedStream(std::move(s));
}

TEST(IndexingRecords, ATokenOverTheLengthLimitIsDroppedWithAWarning) {
  LogCapture logs(LogLevel::warn);
  IndexingContext ctx;
  SpecializedPostingsWriter<TfAndPositionRecorder> writer;
  IndexingTerm term;
  IndexingPosition position;
  auto stream = stream_of({{std::string(MAX_TOKEN_LEN, 'k'), 0},
                           {std::string(MAX_TOKEN_LEN + 1, 'd'), 1},
                           {"short", 2},
                           {std::string(MAX_TOKEN_LEN + 9, 'e'), 3}});
  ASSERT_TRUE(writer.index_text(0, stream, term, ctx, position));
  // A token within the limit whose JSON key would be too long is dropped without it: the
  // record's figures would not hold for it.
  term.set_json_prefix(0, 's');
  auto json = stream_of({{std::string(kMaxTermKeyLen - 8, 'l'), 0}});
  ASSERT_TRUE(writer.index_text(1, json, term, ctx, position));
  const std::string target = "teralith::postings::postings_writer";
  const std::string tail = ") was dropped. Search for MAX_TOKEN_LEN in the documentation for more information.";
  EXPECT_EQ(logs.records(), (std::vector<LogRecord>{
                                {LogLevel::warn, target, "A token exceeding MAX_TOKEN_LEN (65531>65530" + tail},
                                {LogLevel::warn, target, "A token exceeding MAX_TOKEN_LEN (65539>65530" + tail},
                            }));
}

}  // namespace
}  // namespace teralith
