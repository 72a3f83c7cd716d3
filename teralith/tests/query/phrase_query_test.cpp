#include "teralith/query/phrase_query.hpp"

#include <gtest/gtest.h>

#include "query/phrase_scorer.hpp"
#include "support/oracle_index.hpp"
#include "teralith/query/empty_query.hpp"
#include "teralith/query/phrase_prefix_query.hpp"

namespace teralith {
namespace phrase_test {

using testing::body_term;
using testing::OracleIndex;

PhraseQuery phrase(std::vector<std::pair<uint32_t, std::string>> words, uint32_t slop = 0) {
  std::vector<std::pair<uint32_t, Term>> terms;
  for (auto& [offset, w] : words) terms.emplace_back(offset, body_term(w));
  return PhraseQuery::new_with_offset_and_slop(std::move(terms), slop);
}

TEST(PhraseQueryTest, OrderGapsAndSlop) {
  auto index = OracleIndex::from_docs({{"a b", "b a", "a x b", "x a b x", "a b b"}});
  struct Case {
    std::vector<std::pair<uint32_t, std::string>> words;
    uint32_t slop;
    std::set<DocAddress> want;
  };
  const std::vector<Case> cases = {
      {{{0, "a"}, {1, "b"}}, 0, testing::first_segment_docs({0, 3, 4})},
      {{{0, "a"}, {1, "b"}}, 1, testing::first_segment_docs({0, 2, 3, 4})},     // a x b: one apart after alignment
      {{{0, "a"}, {1, "b"}}, 2, testing::first_segment_docs({0, 1, 2, 3, 4})},  // b a: two apart, taken either way
      {{{0, "a"}, {2, "b"}}, 0, testing::first_segment_docs({2, 4})},           // a gap holds any word
      {{{0, "a"}, {1, "b"}, {1, "b"}}, 0, testing::first_segment_docs({0, 3, 4})},  // equal offsets share a position
      {{{0, "b"}, {0, "a"}}, 0, testing::first_segment_docs({})},
  };
  for (const auto& c : cases) {
    const PhraseQuery q = phrase(c.words, c.slop);
    EXPECT_EQ(index->matches(q), c.want) << q.debug();
    std::set<DocAddress> scored;
    for (const auto& [a, s] : index->run(q, true)) scored.insert(a);
    EXPECT_EQ(scored, c.want) << "scoring " << q.debug();
  }
}

TEST(PhraseQueryTest, ThreeTermSlopAccumulatesInTheOrderOfDocumentFrequencies) {
  // Document 0 is «a x b x c»; the other documents only shape the frequencies, which
  // decide the walking order: a, b, c in the first index and a, c, b in the second.
  auto abc = OracleIndex::from_docs({{"a x b x c", "b c", "c"}});
  auto acb = OracleIndex::from_docs({{"a x b x c", "b c", "b"}});
  auto matches_doc0 = [](const OracleIndex& index, uint32_t slop, bool scoring) {
    return index.run(phrase({{0, "a"}, {1, "b"}, {2, "c"}}, slop), scoring, false).count({0, 0}) == 1;
  };
  EXPECT_FALSE(matches_doc0(*abc, 1, true));
  EXPECT_TRUE(matches_doc0(*abc, 2, true));
  EXPECT_FALSE(matches_doc0(*acb, 2, true));
  EXPECT_TRUE(matches_doc0(*acb, 3, true));
  // Without scores the last step tests existence and ignores the slop used before it.
  EXPECT_TRUE(matches_doc0(*abc, 1, false));
}

TEST(PhraseQueryTest, SlopIntersectionCollectsPositionsWithTheSlopTheyUsed) {
  std::vector<uint32_t> left = {2};
  std::vector<uint8_t> slops;
  std::vector<uint32_t> positions;
  std::vector<uint8_t> buffer_slops;
  EXPECT_EQ(query::intersect_positions_with_slop(left, slops, {3}, 1, true, positions, buffer_slops), 1u);
  EXPECT_EQ(left, (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(slops, (std::vector<uint8_t>{1, 1}));
  // Counting leaves the left side alone.
  EXPECT_EQ(query::intersect_positions_with_slop(left, slops, {4}, 2, false, positions, buffer_slops), 1u);
  EXPECT_EQ(left, (std::vector<uint32_t>{2, 3}));
  // An empty side empties the left in collecting mode.
  EXPECT_EQ(query::intersect_positions_with_slop(left, slops, {}, 2, true, positions, buffer_slops), 0u);
  EXPECT_TRUE(left.empty());
  EXPECT_TRUE(slops.empty());
}

TEST(PhraseQueryTest, SegmentWithoutATermGivesAnEmptyScorer) {
  auto index = OracleIndex::from_docs({{"a b"}, {"a c"}});
  auto weight = phrase({{0, "a"}, {1, "b"}}).weight(EnableScoring::enabled_from_searcher(index->searcher()));
  ASSERT_TRUE(weight);
  auto second = (*weight)->scorer(index->searcher().segment_reader(1), 1.0f);
  ASSERT_TRUE(second);
  EXPECT_NE(dynamic_cast<EmptyScorer*>(second->get()), nullptr);
}

TEST(PhraseQueryTest, FieldWithoutPositionsAndUnmatchedDocumentsAreRefused) {
  auto index = OracleIndex::from_docs({{"a b", "c", "c", "c", "c", "c", "c", "c"}});
  const Field unindexed(1);
  const PhraseQuery on_unindexed = PhraseQuery::new_with_offset(
      {{0, Term::from_field_text(unindexed, "a")}, {1, Term::from_field_text(unindexed, "b")}});
  auto weight = on_unindexed.weight(EnableScoring::enabled_from_searcher(index->searcher()));
  ASSERT_FALSE(weight);
  EXPECT_EQ(weight.error().kind(), TeralithError::Kind::SchemaError);
  EXPECT_EQ(weight.error().text(), "Applied phrase query on field \"unindexed\", which does not have positions indexed");

  const PhraseQuery ab = phrase({{0, "a"}, {1, "b"}});
  auto explained = ab.explain(index->searcher(), {0, 7});
  ASSERT_FALSE(explained);
  EXPECT_EQ(explained.error().text(), "Document #(7) does not match");
  auto matched = ab.explain(index->searcher(), {0, 0});
  ASSERT_TRUE(matched);
  EXPECT_EQ(matched->description(), "Phrase Scorer");
  ASSERT_TRUE(matched->details());
  EXPECT_EQ(matched->value(), matched->details()->front().value());
}

TEST(PhraseQueryTest, ReportsItsTermsWithPositionsAndPrintsItsDebugForm) {
  const PhraseQuery q = phrase({{1, "b"}, {0, "a"}}, 3);
  std::vector<std::pair<std::string, bool>> seen;
  q.query_terms([&](const Term& t, bool positions) { seen.emplace_back(*t.debug(), positions); });
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].second && seen[1].second);
  EXPECT_EQ(q.debug(),
            "PhraseQuery { field: Field(0), phrase_terms: [(0, " + *body_term("a").debug() + "), (1, " +
                *body_term("b").debug() + ")], slop: 3 }");
}

TEST(PhrasePrefixQueryTest, EdgeCasesOfTheExpansion) {
  std::vector<std::string> segment = {"big data processing", "big data and processing", "big processing",
                                      "big red processing"};
  // More than 50 completions of "pr" in one segment: the 51st in key order is "pr50".
  for (int i = 0; i < 60; ++i) segment.push_back("big pr" + std::to_string(10 + i));
  auto index = OracleIndex::from_docs({segment});
  auto run = [&](std::vector<std::pair<uint32_t, std::string>> words) {
    std::vector<std::pair<uint32_t, Term>> terms;
    for (auto& [o, w] : words) terms.emplace_back(o, body_term(w));
    return index->matches(PhrasePrefixQuery::new_with_offset(terms));
  };
  EXPECT_EQ(run({{0, "big"}, {1, "data"}, {2, "pro"}}), testing::first_segment_docs({0}));
  EXPECT_EQ(run({{0, "big"}, {1, "pro"}}), testing::first_segment_docs({2}));
  EXPECT_EQ(run({{0, "big"}, {2, "pro"}}), testing::first_segment_docs({0, 3}));
  // With two phrase words the completion follows the phrase even across an offset gap.
  EXPECT_EQ(run({{0, "big"}, {1, "data"}, {3, "pro"}}), testing::first_segment_docs({0}));
  const auto limited = run({{0, "big"}, {1, "pr"}});
  EXPECT_EQ(limited.size(), 50u);
  EXPECT_EQ(limited.count({0, 4 + 49}), 1u);  // pr59, the 50th completion
  EXPECT_EQ(limited.count({0, 4 + 50}), 0u);  // pr60, the 51st
}

}  // namespace phrase_test
}  // namespace teralith
