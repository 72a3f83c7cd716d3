// The bound a term scorer takes from a block's stored best pair must hold for every
// document of the block under the query's weight, whatever the segment's and the
// searcher's average field lengths are.

#include <gtest/gtest.h>

#include <random>

#include "query/bm25_block_max.hpp"

namespace teralith {
namespace {

TEST(Bm25BlockMaxBound, BoundsEveryDocumentOfTheBlock) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> average(0.5f, 400.0f);
  std::uniform_int_distribution<int> id(0, 255);
  std::uniform_int_distribution<uint32_t> tf(1, 300);
  for (int round = 0; round < 2000; ++round) {
    const float segment_average = average(rng);
    const float query_average = average(rng);
    // The writer's choice: the pair with the best tf / (norm + tf) under the segment's average.
    const auto writer = bm25_block_max_scoring_factory()(5, 1000, segment_average);
    std::vector<std::pair<uint8_t, uint32_t>> block;
    for (int i = 0; i < 128; ++i) block.emplace_back(static_cast<uint8_t>(id(rng)), tf(rng));
    auto best = block.front();
    for (const auto& p : block) {
      if (writer->tf_factor(p.first, p.second) >= writer->tf_factor(best.first, best.second)) best = p;
    }
    const uint32_t stored_tf = best.second >= 255 ? 0xFFFFFFFFu : best.second;  // as the skip data keeps it
    const Bm25Weight query = Bm25Weight::for_one_term(40, 5000, query_average).boost_by(1.5f);
    const Bm25BlockMaxBound bound(query, segment_average);
    const float b = bound.score(best.first, stored_tf);
    for (const auto& [i, t] : block) {
      ASSERT_GE(b, query.score(i, t)) << "segment average " << segment_average << ", query average " << query_average;
    }
    EXPECT_LE(b, query.max_score());
  }
}

TEST(Bm25BlockMaxBound, WithoutAStoredMaximumTheTermsBoundHolds) {
  const Bm25Weight query = Bm25Weight::for_one_term(3, 10, 4.0f);
  EXPECT_EQ(Bm25BlockMaxBound(query, 4.0f).score(0, 0), query.max_score());
  // An unusable segment average (no tokens) falls back to the term's bound too.
  EXPECT_EQ(Bm25BlockMaxBound(query, 0.0f).score(10, 3), query.max_score());
  EXPECT_EQ(Bm25BlockMaxBound(query, std::numeric_limits<float>::quiet_NaN()).score(10, 3), query.max_score());
}

}  // namespace
}  // namespace teralith
