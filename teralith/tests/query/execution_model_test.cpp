// The small building blocks every query leans on: the all-documents and empty scorers, the bit-set
// doc set, boosts and the default loops of a weight.

#include <gtest/gtest.h>

#include <array>

#include "support/search_fixture.hpp"
#include "teralith/query/all_query.hpp"
#include "teralith/query/bitset_doc_set.hpp"
#include "teralith/query/boost_query.hpp"
#include "teralith/query/empty_query.hpp"

namespace teralith {
namespace {

// Collects from the current position onwards, so a set that was moved beforehand yields just its
// remaining documents.
std::vector<DocId> drain(DocSet& set) {
  std::vector<DocId> out;
  for (DocId d = set.doc(); d != DOC_END; d = set.advance()) out.push_back(d);
  return out;
}

std::vector<size_t> fill_sizes(DocSet& set) {
  std::array<DocId, FILL_BUFFER_LEN> buffer{};
  std::vector<size_t> out;
  // The count starts at the full length merely to enter the loop. A full buffer does not tell
  // whether more follows, so the loop ends on the first short one, and a set of exactly 64
  // documents records a final 0.
  for (size_t n = FILL_BUFFER_LEN; n == FILL_BUFFER_LEN;) {
    n = set.fill_buffer(buffer);
    out.push_back(n);
  }
  return out;
}

TEST(AllScorer, WalksEveryDocumentAndFillsWholeBuffers) {
  AllScorer none(0);
  EXPECT_EQ(none.doc(), DOC_END);
  EXPECT_EQ(none.count_including_deleted(), 0u);
  AllScorer exact(64);
  EXPECT_EQ(fill_sizes(exact), (std::vector<size_t>{64, 0}));
  EXPECT_EQ(exact.doc(), DOC_END);
  AllScorer more(130);
  EXPECT_EQ(fill_sizes(more), (std::vector<size_t>{64, 64, 2}));
  AllScorer seeking(10);
  EXPECT_EQ(seeking.seek(4), 4u);
  EXPECT_EQ(seeking.seek(2), 4u);  // never backwards
  // Unlike a miss, a hit moves the scorer, so the count below starts at 7.
  EXPECT_EQ(seeking.seek_exact(7).found, true);
  EXPECT_EQ(seeking.count_including_deleted(), 3u);  // 7, 8, 9
  AllScorer counted(10);
  counted.seek(3);
  // Document 1 is deleted too but lies behind the position 3, so just 4 and 9 are taken off the
  // seven remaining documents. Counting uses the scorer up.
  const auto alive = common::AliveBitSet::from_deleted_docs(std::vector<uint32_t>{1, 4, 9}, 10);
  EXPECT_EQ(counted.count(alive), 5u);  // 3, 5, 6, 7, 8
  EXPECT_EQ(counted.doc(), DOC_END);
}

TEST(EmptyScorer, SeekExactAnswersNotFoundPastTheEnd) {
  EmptyScorer e;
  EXPECT_EQ(e.seek_exact(5).found, false);
  EXPECT_EQ(e.seek_exact(5).doc, DOC_END);
  // A miss may not report a document below its target, so a target past DOC_END comes back
  // unchanged.
  EXPECT_EQ(e.seek_exact(DOC_END + 3).doc, DOC_END + 3);
}

TEST(DocSetConventions, SeekExactToDocEndDoesNotMove) {
  AllScorer all(10);
  all.seek(3);
  // The answer names DOC_END, but the scorer stays on 3 and can still be walked from there.
  const SeekExactResult r = all.seek_exact(DOC_END);
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.doc, DOC_END);
  EXPECT_EQ(all.doc(), 3u);
}

// Ids may come in any order, but the callers keep them below max_value, as with 299 in a set of
// 300.
common::BitSet bitset_of(uint32_t max_value, std::initializer_list<uint32_t> ids) {
  common::BitSet b = common::BitSet::with_max_value(max_value);
  for (uint32_t id : ids) b.insert(id);
  return b;
}

TEST(BitSetDocSet, WalksAndSeeksTheSetBits) {
  BitSetDocSet empty(bitset_of(300, {}));
  EXPECT_EQ(empty.doc(), DOC_END);
  // With room for no value at all there is nothing to scan, and the set must come up exhausted.
  BitSetDocSet no_values(common::BitSet::with_max_value(0));
  EXPECT_EQ(no_values.doc(), DOC_END);
  // Bit 64 opens the second 64-bit word, so the constructor has to step over an empty first word.
  BitSetDocSet only_64(bitset_of(300, {64}));
  EXPECT_EQ(only_64.doc(), 64u);
  BitSetDocSet set(bitset_of(300, {3, 64, 200}));
  EXPECT_EQ(set.doc(), 3u);
  EXPECT_EQ(set.advance(), 64u);
  // A target behind the current document leaves the set where it is.
  EXPECT_EQ(set.seek(2), 64u);
  EXPECT_EQ(set.seek(65), 200u);
  EXPECT_EQ(set.seek(201), DOC_END);
  // Holds both neighbours of the word boundaries at 64 and 128 and the last possible value, 299,
  // where an index off by one would drop or repeat a document.
  BitSetDocSet full(bitset_of(300, {0, 1, 63, 64, 127, 128, 299}));
  EXPECT_EQ(drain(full), (std::vector<DocId>{0, 1, 63, 64, 127, 128, 299}));
  // All three bits share the word for 128 to 191, so a seek has to mask off the bits below its
  // target instead of moving to the next word.
  BitSetDocSet seek_in_word(bitset_of(300, {130, 140, 190}));
  EXPECT_EQ(seek_in_word.seek(131), 140u);
  EXPECT_EQ(seek_in_word.seek(150), 190u);
  EXPECT_EQ(seek_in_word.seek(300), DOC_END);
  // The hint still counts all set bits after the set has been exhausted.
  EXPECT_EQ(seek_in_word.size_hint(), 3u);
}

TEST(FloatDebug, ShortestFormWithoutZeroFraction) {
  // The expected text is the shortest decimal that reads back as the same float, so 0.1f is not
  // printed as 0.100000001. Exponents are written out and the sign of negative zero is kept.
  const std::vector<std::pair<float, std::string>> cases = {
      {2.0f, "2"}, {2.5f, "2.5"}, {0.1f, "0.1"}, {-0.0f, "-0"}, {1e20f, "100000000000000000000"}, {1.5e-5f, "0.000015"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(float_debug(value), text) << value;
}

class ExecutionModelOnIndex : public ::testing::Test {
 protected:
  // Segment 0 holds three documents, of which number 1 is deleted, and segment 1 holds none.
  testing::SearchIndex index{testing::SearchModel{{{{"a b", "a", "c"}, {1}}, {{}, {}}}}};
  const SegmentReader& first() const { return index.searcher().segment_reader(0); }
};

TEST_F(ExecutionModelOnIndex, AllQueryScoresTheBoost) {
  const AllQuery q;
  auto w = q.weight(EnableScoring::enabled_from_searcher(index.searcher()));
  ASSERT_TRUE(w);
  for (float boost : {1.0f, 2.5f}) {
    auto s = (*w)->scorer(first(), boost);
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)->score(), boost);
  }
  EXPECT_EQ((*w)->count(first()).value(), 2u);  // document 1 is deleted
  EXPECT_EQ(q.count(index.searcher()).value(), 2u);
  // Explaining ignores deletion, so document 1 still gets an answer. Segment 0 ends at document 2,
  // so 3 is an error.
  EXPECT_EQ((*w)->explain(first(), 1)->description(), "AllQuery");
  EXPECT_EQ((*w)->explain(first(), 3).error().text(), "Document #(3) does not match");
  // A segment without documents.
  std::vector<DocId> seen;
  ASSERT_TRUE((*w)->for_each(index.searcher().segment_reader(1), [&](DocId d, Score) { seen.push_back(d); }));
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ((*w)->count(index.searcher().segment_reader(1)).value(), 0u);
}

TEST_F(ExecutionModelOnIndex, EmptyWeightCallsTheNoScoreLoopOnce) {
  auto w = EmptyQuery().weight(EnableScoring::disabled(index.searcher().schema()));
  ASSERT_TRUE(w);
  std::vector<size_t> calls;
  // The callback runs once with an empty span even though nothing matches, so callbacks must cope
  // with zero documents.
  ASSERT_TRUE((*w)->for_each_no_score(first(), [&](std::span<const DocId> docs) { calls.push_back(docs.size()); }));
  EXPECT_EQ(calls, std::vector<size_t>{0});
  EXPECT_EQ((*w)->explain(first(), 0).error().text(), "Document #(0) does not match");
  EXPECT_EQ(EmptyQuery().count(index.searcher()).value(), 0u);
}

TEST_F(ExecutionModelOnIndex, BoostWrapsOnlyWhenScoring) {
  const BoostQuery q(std::make_unique<AllQuery>(), 2.0f);
  EXPECT_EQ(q.debug(), "Boost(query=AllQuery, boost=2)");
  auto disabled = q.weight(EnableScoring::disabled(index.searcher().schema()));
  ASSERT_TRUE(disabled);
  // A boost changes nothing without scores, so the inner query's weight is returned directly.
  EXPECT_NE(dynamic_cast<AllWeight*>(disabled->get()), nullptr);
  auto enabled = q.weight(EnableScoring::enabled_from_searcher(index.searcher()));
  ASSERT_TRUE(enabled);
  auto explanation = (*enabled)->explain(first(), 0);
  ASSERT_TRUE(explanation);
  EXPECT_EQ(explanation->description(), "Boost x2 of ...");
  EXPECT_EQ(explanation->value(), 2.0f);
  EXPECT_EQ(explanation->details()->at(0).description(), "AllQuery");
  std::vector<float> scores;
  ASSERT_TRUE((*enabled)->for_each(first(), [&](DocId, Score s) { scores.push_back(s); }));
  // Three scores for two live documents: this loop does not filter deleted ones, which is left to
  // the caller.
  EXPECT_EQ(scores, (std::vector<float>{2.0f, 2.0f, 2.0f}));
  // Boosting a term query multiplies its scores, also inside the pruned loop.
  const BoostQuery term(std::make_unique<TermQuery>(testing::body_term_query("a")), 3.0f);
  auto tw = term.weight(EnableScoring::enabled_from_searcher(index.searcher()));
  auto plain = testing::body_term_query("a").weight(EnableScoring::enabled_from_searcher(index.searcher()));
  ASSERT_TRUE(tw && plain);
  std::vector<float> boosted, base;
  // The callback keeps returning -1, below the scores expected here, so the threshold never rises
  // and no document is pruned. That makes the result comparable with the plain loop.
  ASSERT_TRUE((*tw)->for_each_pruning(-1.0f, first(), [&](DocId, Score s) { boosted.push_back(s); return -1.0f; }));
  ASSERT_TRUE((*plain)->for_each(first(), [&](DocId, Score s) { base.push_back(s * 3.0f); }));
  EXPECT_EQ(boosted, base);
}

TEST_F(ExecutionModelOnIndex, DefaultPruningLoopHoldsTheCallbacksThreshold) {
  auto w = AllQuery().weight(EnableScoring::enabled_from_searcher(index.searcher()));
  ASSERT_TRUE(w);
  std::vector<DocId> offered;
  // Document 0 scores 1.0, beats 0.5 and is offered. The callback then raises the threshold to
  // 1.0, and the later documents, which also score 1.0, no longer exceed it.
  ASSERT_TRUE((*w)->for_each_pruning(0.5f, first(), [&](DocId d, Score) {
    offered.push_back(d);
    return 1.0f;  // equal scores are no longer offered
  }));
  EXPECT_EQ(offered, std::vector<DocId>{0});
}

TEST_F(ExecutionModelOnIndex, ExplainOfAMissingSegmentIsAnError) {
  // The index has only segments 0 and 1, so ordinal 7 must be turned down before any segment is
  // looked up.
  auto e = AllQuery().explain(index.searcher(), DocAddress{7, 0});
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().kind(), TeralithError::Kind::InvalidArgument);
}

}  // namespace
}  // namespace teralith
