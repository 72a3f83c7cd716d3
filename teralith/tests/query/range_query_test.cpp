/*
 * Checks ranges at three levels: the doc set that scans a column in batches, the function that
 * picks a scorer for given bounds, and the query with its weights and explanations. The indexes
 * come from OracleIndex, where the rank column holds each document's number in its segment. A
 * range of values and the document ids it must match are therefore the same numbers.
 */
#include "teralith/query/range_query.hpp"

#include <gtest/gtest.h>

#include "support/oracle_index.hpp"
#include "teralith/query/all_query.hpp"
#include "teralith/query/const_scorer.hpp"
#include "teralith/query/empty_query.hpp"

namespace teralith {
namespace range_test {

using testing::OracleIndex;
using B = Bound<uint64_t>;

columnar::Column<uint64_t> rank_column(const OracleIndex& index) {
  // The outer result reports a failed look-up and the inner one a missing column; the column is
  // the first half of the pair found.
  auto column = index.searcher().segment_reader(0).fast_fields().u64_lenient_for_type(std::nullopt, "rank");
  EXPECT_TRUE(column && *column);
  return (*column)->first;
}

// One segment of n documents with the same single word: these tests depend only on the ranks, 0 to
// n - 1.
std::unique_ptr<OracleIndex> blank_docs(size_t n) {
  return OracleIndex::from_docs({std::vector<std::string>(n, "w")});
}

TEST(RangeDocSetTest, BatchesDoubleUntilTheColumnEnds) {
  auto index = blank_docs(1000);
  // The constructor already scans up to the first match, so doc() is 900 before any advance.
  // Batches grow 128, 256, 512; the next would be 1024 long but stops at the column's end, 1000.
  RangeDocSet<uint64_t> docs(900, 900, rank_column(*index));
  EXPECT_EQ(docs.doc(), 900u);
  EXPECT_EQ(docs.fetched_batches(),
            (std::vector<std::pair<DocId, DocId>>{{0, 128}, {128, 384}, {384, 896}, {896, 1000}}));
  EXPECT_EQ(docs.advance(), DOC_END);
  EXPECT_EQ(docs.advance(), DOC_END);
}

TEST(RangeDocSetTest, FarSeekReturnsToSmallBatchesAndSkipsTheDocumentsBetween) {
  auto index = blank_docs(12'000);
  // The range covers every rank, 0 to 11,999. Document 5 lies in the first batch, [0, 128), so
  // this first seek fetches nothing more.
  RangeDocSet<uint64_t> docs(0, 20'000, rank_column(*index));
  EXPECT_EQ(docs.seek(5), 5u);
  EXPECT_EQ(docs.seek(10'000), 10'000u);
  EXPECT_EQ(docs.fetched_batches().back(), (std::pair<DocId, DocId>{10'000, 10'128}));
  // The two batches are [0, 128) and [10000, 10128): documents 128 to 9,999 are never read.
  EXPECT_EQ(docs.fetched_batches().size(), 2u);
  // Counting the rest walks every later document once.
  EXPECT_EQ(docs.count_including_deleted(), 2'000u);
}

TEST(RangeDocSetTest, RangeOutsideTheValuesIsExhaustedAtOnce) {
  auto index = blank_docs(10);
  // The ranks end at 9, so the doc set finishes without fetching a batch.
  RangeDocSet<uint64_t> docs(50, 60, rank_column(*index));
  EXPECT_EQ(docs.doc(), DOC_END);
  EXPECT_TRUE(docs.fetched_batches().empty());
}

TEST(U64RangeScorerTest, ShortcutsForEmptyAndWholeRanges) {
  auto index = blank_docs(10);
  const auto column = rank_column(*index);
  auto scorer = [&](B lo, B hi, float boost) { return u64_range_scorer(column, boost, {lo, hi}); };
  auto is_empty = [](const BoxedScorer& s) { return dynamic_cast<EmptyScorer*>(s.get()) != nullptr; };
  // Three ranges no value can satisfy: above the largest uint64_t, below zero, and a lower bound
  // above the upper one.
  EXPECT_TRUE(is_empty(scorer(B::excluded(~uint64_t{0}), B::unbounded(), 1.0f)));
  EXPECT_TRUE(is_empty(scorer(B::unbounded(), B::excluded(0), 1.0f)));
  EXPECT_TRUE(is_empty(scorer(B::included(7), B::included(3), 1.0f)));

  // The bounds equal the column's smallest and largest value, so no document needs a check.
  auto all = scorer(B::included(0), B::included(9), 1.0f);
  ASSERT_NE(dynamic_cast<AllScorer*>(all.get()), nullptr);
  EXPECT_EQ(all->count_including_deleted(), 10u);
  auto boosted = scorer(B::unbounded(), B::unbounded(), 2.0f);
  ASSERT_NE(dynamic_cast<ConstScorer<AllScorer>*>(boosted.get()), nullptr);
  EXPECT_EQ(boosted->score(), 2.0f);

  // Excluded bounds move inwards by one: 2 and 6 leave 3, 4 and 5.
  auto part = scorer(B::excluded(2), B::excluded(6), 1.5f);
  std::vector<DocId> got;
  for (DocId d = part->doc(); d != DOC_END; d = part->advance()) got.push_back(d);
  EXPECT_EQ(got, (std::vector<DocId>{3, 4, 5}));
}

TEST(RangeQueryTest, ExplainsAndRefuses) {
  auto index = OracleIndex::from_docs({{"a", "b", "c", "d", "e", "f", "g", "h"}});
  auto rank = [](uint64_t v) { return Term::from_field_u64(testing::rank_field(), v); };
  const RangeQuery fast(BoundsRange<Term>{Bound<Term>::included(rank(1)), Bound<Term>::included(rank(3))});
  auto miss = fast.explain(index->searcher(), {0, 7});
  ASSERT_FALSE(miss);
  EXPECT_EQ(miss.error().text(), "Document #(7) does not match");
  auto hit = fast.explain(index->searcher(), {0, 2});
  ASSERT_TRUE(hit);
  // "Const" marks the path through the rank column; the text range below is explained as
  // "RangeQuery".
  EXPECT_EQ(hit->description(), "Const");

  const RangeQuery terms(BoundsRange<Term>{Bound<Term>::included(testing::body_term("b")), Bound<Term>::unbounded()});
  auto term_hit = terms.explain(index->searcher(), {0, 1});
  ASSERT_TRUE(term_hit);
  EXPECT_EQ(term_hit->description(), "RangeQuery");
  EXPECT_EQ(term_hit->value(), 1.0f);

  // The field is known only through the terms of the bounds, so a range without any cannot name
  // one.
  const RangeQuery none{BoundsRange<Term>{}};
  auto refused = none.weight(EnableScoring::disabled(index->searcher().schema()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "At least one bound must be set");
}

TEST(RangeQueryTest, TermLimitKeepsTheFirstTermsInKeyOrder) {
  std::vector<std::string> docs;
  for (int i = 10; i < 70; ++i) docs.push_back("t" + std::to_string(i));
  auto index = OracleIndex::from_docs({docs});
  const InvertedIndexRangeWeight weight(testing::body_field(),
                                        {Bound<std::vector<uint8_t>>::included({'t'}), Bound<std::vector<uint8_t>>::excluded({'u'})},
                                        50);
  // Each of the 60 terms, t10 to t69, occurs in one document, so the count of documents equals the
  // number of terms read.
  auto scorer = weight.scorer(index->searcher().segment_reader(0), 1.0f);
  ASSERT_TRUE(scorer);
  EXPECT_EQ((*scorer)->count_including_deleted(), 50u);
}

}  // namespace range_test
}  // namespace teralith
