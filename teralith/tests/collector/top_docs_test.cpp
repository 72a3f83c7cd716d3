#include "teralith/collector/top_docs.hpp"

#include <gtest/gtest.h>

#include <random>

#include "support/search_fixture.hpp"
#include "teralith/query/all_query.hpp"
#include "teralith/reader/search.hpp"

namespace teralith {
namespace {

TEST(TopNComputer, CutsBackToTheBestHalfWhenFull) {
  TopNComputer<DocId> top(50);
  for (DocId d = 0; d < 100; ++d) top.push({static_cast<float>(d % 37), d});
  EXPECT_EQ(top.buffer().size(), 100u);
  EXPECT_FALSE(top.threshold());
  top.push({-5.0f, 100});  // the 101st entry: cut, then appended whatever its score
  EXPECT_EQ(top.buffer().size(), 51u);
  ASSERT_TRUE(top.threshold());
  // The 51st best of the first 100: scores 36..0 appear 2 or 3 times (0..25 three times).
  std::vector<float> scores;
  for (DocId d = 0; d < 100; ++d) scores.push_back(static_cast<float>(d % 37));
  std::sort(scores.rbegin(), scores.rend());
  EXPECT_EQ(*top.threshold(), scores[50]);
  // A score equal to the threshold is not taken; a higher one is.
  top.push({*top.threshold(), 200});
  EXPECT_EQ(top.buffer().size(), 51u);
  top.push({*top.threshold() + 1.0f, 201});
  EXPECT_EQ(top.buffer().size(), 52u);
}

TEST(TopNComputer, OrderIsTotalWithNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<ScoredDoc<DocId>> v = {{nan, 1}, {1.0f, 3}, {nan, 0}, {1.0f, 2}, {-INFINITY, 4}, {5.0f, 9}};
  std::sort(v.begin(), v.end(), ranks_before<DocId>);
  std::vector<DocId> order;
  for (const auto& e : v) order.push_back(e.doc);
  EXPECT_EQ(order, (std::vector<DocId>{9, 2, 3, 4, 0, 1}));
  // Selection over many NaN entries stays inside the buffer.
  TopNComputer<DocId> top(3);
  for (DocId d = 0; d < 1000; ++d) top.push({d % 3 == 0 ? nan : static_cast<float>(d % 7), d});
  top.truncate_if_needed();
  EXPECT_EQ(top.buffer().size(), 3u);
}

TEST(TopDocs, MergesSegmentsBestFirstWithTiesToTheSmallerAddress) {
  const TopDocs top = TopDocs::with_limit(3);
  auto merged = top.merge_fruits({{{1.0f, {0, 5}}, {2.0f, {0, 9}}}, {{2.0f, {1, 0}}, {2.0f, {0, 7}}, {0.5f, {1, 3}}}});
  ASSERT_TRUE(merged);
  std::vector<DocAddress> order;
  for (const auto& e : *merged) order.push_back(e.doc);
  EXPECT_EQ(order, (std::vector<DocAddress>{{0, 7}, {0, 9}, {1, 0}}));
  auto skipped = top.and_offset(2).merge_fruits({{{3.0f, {0, 0}}, {2.0f, {0, 1}}, {1.0f, {0, 2}}, {0.0f, {0, 3}}}});
  ASSERT_TRUE(skipped);
  ASSERT_EQ(skipped->size(), 2u);
  EXPECT_EQ((*skipped)[0].doc, (DocAddress{0, 2}));
  EXPECT_TRUE(top.merge_fruits({})->empty());
}

TEST(TopDocsDeathTest, LimitZeroStops) { EXPECT_DEATH(TopDocs::with_limit(0), "Limit must be greater than 0."); }

// Deleted documents never enter the buffer and never move the threshold the weight holds.
TEST(TopDocs, SkipsDeletedDocumentsWithoutRaisingTheThreshold) {
  testing::SearchModel model;
  model.segments.push_back({{"a a a", "a", "a a", "b"}, {0, 2}});
  model.segments.push_back({{}, {}});
  const testing::SearchIndex index(std::move(model));
  const TermQuery q = testing::body_term_query("a");
  auto hits = search(index.searcher(), q, TopDocs::with_limit(1));
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0].doc, (DocAddress{0, 1}));
  // Fewer matches than the limit: all of them, best first.
  auto all = search(index.searcher(), AllQuery(), TopDocs::with_limit(10));
  ASSERT_TRUE(all);
  std::vector<DocAddress> order;
  for (const auto& e : *all) order.push_back(e.doc);
  EXPECT_EQ(order, (std::vector<DocAddress>{{0, 1}, {0, 3}}));
}

TEST(TopDocs, SearcherWithoutSegmentsGivesNothing) {
  const testing::SearchIndex index(testing::SearchModel{});
  auto hits = search(index.searcher(), AllQuery(), TopDocs::with_limit(5));
  ASSERT_TRUE(hits);
  EXPECT_TRUE(hits->empty());
  EXPECT_EQ(AllQuery().count(index.searcher()).value(), 0u);
}

}  // namespace
}  // namespace teralith
