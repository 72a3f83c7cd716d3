// Pruned top-k collection gives exactly what exhaustive scoring gives: the same
// documents, bit-identical scores and the same tie order, on random indexes with
// deletions and several segments whose average field lengths differ from the index's.

#include <gtest/gtest.h>

#include <random>

#include "query/block_wand.hpp"
#include "query/boolean_weight.hpp"
#include "support/search_fixture.hpp"
#include "teralith/query/boolean_query.hpp"
#include "teralith/query/boost_query.hpp"
#include "teralith/reader/search.hpp"

namespace teralith {
namespace {

using testing::SearchIndex;
using testing::SearchModel;

// Optional term clauses, scored as the sum of their terms' scores in clause order.
std::vector<ScoredAddress> union_oracle(const SearchModel& model, const std::vector<std::string>& words) {
  std::vector<ScoredAddress> out;
  model.for_each_doc([&](DocAddress a) {
    if (!model.alive(a)) return;
    float sum = 0.0f;
    bool any = false;
    for (const auto& w : words) {
      if (model.tf(a, w) == 0) continue;
      any = true;
      sum += model.term_score(w, a);
    }
    if (any) out.push_back({sum, a});
  });
  return out;
}

BooleanQuery should_terms(const std::vector<std::string>& words, float boost_first = 1.0f) {
  std::vector<BooleanQuery::Clause> clauses;
  for (size_t i = 0; i < words.size(); ++i) {
    BoxedQuery q = std::make_unique<TermQuery>(testing::body_term_query(words[i]));
    if (i == 0 && boost_first != 1.0f) q = std::make_unique<BoostQuery>(std::move(q), boost_first);
    clauses.emplace_back(Occur::Should, std::move(q));
  }
  return BooleanQuery(std::move(clauses));
}

std::vector<std::string> random_words(std::mt19937& rng, size_t vocabulary) {
  std::uniform_int_distribution<size_t> count(2, 6);
  std::uniform_int_distribution<size_t> pick(0, vocabulary - 1);
  std::vector<std::string> out;
  for (size_t n = count(rng); n > 0; --n) out.push_back("w" + std::to_string(pick(rng)));
  return out;
}

TEST(BlockWand, TopKEqualsExhaustiveScoring) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 5; ++round) {
    const size_t vocabulary = 30;
    const SearchIndex index(testing::random_model(rng, 4, 1500, vocabulary, 0.1));
    for (int q = 0; q < 12; ++q) {
      const auto words = random_words(rng, vocabulary);
      const BooleanQuery query = should_terms(words);
      const auto oracle = union_oracle(index.model(), words);
      auto weight = query.weight(EnableScoring::enabled_from_searcher(index.searcher()));
      ASSERT_TRUE(weight);
      const auto exhaustive = testing::weight_hits(**weight, index.searcher());
      testing::expect_same_hits(exhaustive, oracle, "exhaustive");
      for (size_t k : {1, 3, 10, 50}) {
        auto top = search(index.searcher(), query, TopDocs::with_limit(k));
        ASSERT_TRUE(top);
        testing::expect_same_hits(*top, testing::top_k(exhaustive, k), "top " + std::to_string(k));
      }
    }
  }
}

// Unions that are not pure term unions take the plain pruning loop over a boxed union;
// a MustNot clause adds an exclusion.
TEST(BlockWand, BoxedUnionsGiveTheExhaustiveTopK) {
  std::mt19937 rng(99);
  const SearchIndex index(testing::random_model(rng, 3, 1200, 20, 0.1));
  for (int q = 0; q < 15; ++q) {
    const auto words = random_words(rng, 20);
    std::vector<BooleanQuery> queries;
    queries.push_back(should_terms(words, 2.0f));
    std::vector<BooleanQuery::Clause> with_not;
    for (const auto& w : words) with_not.emplace_back(Occur::Should, std::make_unique<TermQuery>(testing::body_term_query(w)));
    with_not.emplace_back(Occur::MustNot, std::make_unique<TermQuery>(testing::body_term_query("w1")));
    queries.emplace_back(std::move(with_not), 1);
    for (const BooleanQuery& query : queries) {
      auto weight = query.weight(EnableScoring::enabled_from_searcher(index.searcher()));
      ASSERT_TRUE(weight);
      const auto exhaustive = testing::weight_hits(**weight, index.searcher());
      for (size_t k : {1, 10}) {
        auto top = search(index.searcher(), query, TopDocs::with_limit(k));
        ASSERT_TRUE(top);
        testing::expect_same_hits(*top, testing::top_k(exhaustive, k), query.debug());
      }
    }
  }
}

// On one large segment with frequent terms, a top-10 search scores far fewer documents
// than the union holds: whole blocks are skipped.
TEST(BlockWand, SkipsDocumentsThatCannotEnterTheTopK) {
  std::mt19937 rng(5);
  const SearchIndex index(testing::random_model(rng, 1, 6000, 8, 0.0));
  const BooleanQuery query = should_terms({"w0", "w1", "w7"});
  auto weight = query.weight(EnableScoring::enabled_from_searcher(index.searcher()));
  ASSERT_TRUE(weight);
  const SegmentReader& reader = index.searcher().segment_reader(0);
  uint64_t union_size = 0;
  ASSERT_TRUE((*weight)->for_each(reader, [&](DocId, Score) { ++union_size; }));
  uint64_t offered = 0;
  TopNComputer<DocId> top(10);
  ASSERT_TRUE((*weight)->for_each_pruning(std::numeric_limits<float>::lowest(), reader, [&](DocId d, Score s) {
    ++offered;
    top.push({s, d});
    return top.threshold().value_or(std::numeric_limits<float>::lowest());
  }));
  EXPECT_LT(offered * 4, union_size) << offered << " of " << union_size;
}

// The first call back is the smallest document of the union with every term's score; two
// terms whose maxima cannot beat the threshold are not scored at all.
TEST(BlockWand, ThresholdEdges) {
  const SearchIndex index(SearchModel{{{{"b", "a b", "a", "c"}, {}}}});
  const SegmentReader& reader = index.searcher().segment_reader(0);
  auto weight = should_terms({"a", "b"}).weight(EnableScoring::enabled_from_searcher(index.searcher()));
  ASSERT_TRUE(weight);
  std::vector<std::pair<DocId, float>> calls;
  ASSERT_TRUE((*weight)->for_each_pruning(std::numeric_limits<float>::lowest(), reader, [&](DocId d, Score s) {
    calls.emplace_back(d, s);
    return std::numeric_limits<float>::lowest();
  }));
  const SearchModel& m = index.model();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], (std::pair<DocId, float>{0, m.term_score("b", {0, 0})}));
  EXPECT_EQ(calls[1], (std::pair<DocId, float>{1, m.term_score("a", {0, 1}) + m.term_score("b", {0, 1})}));
  const float both_max = m.weight("a").max_score() + m.weight("b").max_score();
  ASSERT_TRUE((*weight)->for_each_pruning(both_max, reader, [&](DocId, Score) -> Score {
    ADD_FAILURE();
    return both_max;
  }));
}

}  // namespace
}  // namespace teralith
