/*
 * Compares term queries with a model that works out matches and scores from the same documents, on
 * random and on hand-written indexes. A query gives a weight, built with scoring enabled or
 * disabled, and the weight is then asked segment by segment for scorers, counts, hits or
 * explanations. Whether scoring is on decides which shortcuts are open: without scores a term
 * found in every document needs no postings, and a field with only a column can still be counted.
 * Hand-written models list, for each segment, the document texts and then the deleted document
 * ids.
 */
#include "teralith/query/term_query.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "support/search_fixture.hpp"
#include "teralith/query/all_query.hpp"
#include "teralith/query/empty_query.hpp"
#include "teralith/reader/search.hpp"

namespace teralith {
namespace {

using testing::body_term;
using testing::SearchIndex;
using testing::SearchModel;
using testing::expect_same_hits;
using testing::float_bits;
using testing::weight_hits;

TermQuery term_query(const std::string& w) { return testing::body_term_query(w); }

// The hits a query for w must give: every alive document in which the word occurs, with the score
// the model computes for it.
std::vector<ScoredAddress> term_oracle_hits(const SearchModel& model, const std::string& w) {
  std::vector<ScoredAddress> out;
  model.for_each_doc([&](DocAddress a) {
    if (model.alive(a) && model.tf(a, w) > 0) out.push_back({model.term_score(w, a), a});
  });
  return out;
}


// Matching, scores, counts and the pruned top-k of term queries agree with the model on
// random indexes of several segments with deletions; the frequent words span several
// blocks, so the pruned loop skips blocks.
TEST(TermQuery, MatchesTheModelOnRandomIndexes) {
  // The fixed seed makes every run build the same sequence of random numbers, so a failure can be
  // repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 4; ++round) {
    const SearchIndex index(testing::random_model(rng, 3, 700, 40, 0.15));
    const SearchModel& model = index.model();
    // The last word probes the case without matches: its hits, count and top lists must agree with
    // the model as well.
    for (const std::string w : {"w0", "w1", "w5", "w17", "w39", "absent"}) {
      const TermQuery q = term_query(w);
      auto weight = q.weight(EnableScoring::enabled_from_searcher(index.searcher()));
      ASSERT_TRUE(weight);
      const auto want = term_oracle_hits(model, w);
      expect_same_hits(weight_hits(**weight, index.searcher()), want, "for_each " + w);
      EXPECT_EQ(q.count(index.searcher()).value(), want.size()) << w;
      // The smaller k is, the sooner the list is full and the threshold starts to rise, so the
      // pruned loop can skip more. The result must still equal the best k of the complete list.
      for (size_t k : {1, 10, 50}) {
        auto top = search(index.searcher(), q, TopDocs::with_limit(k));
        ASSERT_TRUE(top);
        expect_same_hits(*top, testing::top_k(want, k), "top " + std::to_string(k) + " " + w);
      }
    }
  }
}

TEST(TermQuery, PrunedLoopOffersOnlyDocumentsAboveTheThreshold) {
  std::mt19937 rng(11);
  const SearchIndex index(testing::random_model(rng, 1, 2000, 10, 0.0));
  const TermQuery q = term_query("w0");
  auto weight = q.weight(EnableScoring::enabled_from_searcher(index.searcher()));
  ASSERT_TRUE(weight);
  const SegmentReader& reader = index.searcher().segment_reader(0);
  std::vector<ScoredAddress> exhaustive;
  // The unpruned walk gives the reference, in the order in which the pruned one must offer its
  // documents.
  ASSERT_TRUE((*weight)->for_each(reader, [&](DocId d, Score s) { exhaustive.push_back({s, {0, d}}); }));
  // Makes sure that there is something to prune; with a handful of matches the comparison below
  // would prove little.
  ASSERT_GT(exhaustive.size(), 300u);
  // A fixed threshold at the median score: exactly the documents above it come back.
  std::vector<float> scores;
  for (const auto& e : exhaustive) scores.push_back(e.score);
  // Puts the median at the middle index without a full sort. Only the copied scores are reordered;
  // exhaustive keeps its document order.
  std::nth_element(scores.begin(), scores.begin() + static_cast<long>(scores.size() / 2), scores.end());
  const float threshold = scores[scores.size() / 2];
  std::vector<DocId> offered, want;
  // The callback's return value is the threshold from then on. Returning the same one keeps it
  // fixed, so the set of documents to expect is known in advance.
  ASSERT_TRUE((*weight)->for_each_pruning(threshold, reader, [&](DocId d, Score s) {
    EXPECT_GT(s, threshold);
    offered.push_back(d);
    return threshold;
  }));
  for (const auto& e : exhaustive) {
    // The comparison is strict: a document that scores exactly the threshold, such as the median
    // one, is not offered.
    if (e.score > threshold) want.push_back(e.doc.doc_id);
  }
  EXPECT_EQ(offered, want);
  // A threshold above every score offers nothing.
  ASSERT_TRUE((*weight)->for_each_pruning(1e30f, reader, [&](DocId, Score) -> Score {
    ADD_FAILURE();
    return 1e30f;
  }));
}

TEST(TermQuery, AbsentTermMatchesNothing) {
  const SearchIndex index(SearchModel{{{{"a b", "b c"}, {}}}});
  const TermQuery q = term_query("zzz");
  auto weight = q.weight(EnableScoring::enabled_from_searcher(index.searcher()));
  ASSERT_TRUE(weight);
  const SegmentReader& reader = index.searcher().segment_reader(0);
  auto scorer = (*weight)->scorer(reader, 1.0f);
  ASSERT_TRUE(scorer);
  // A term missing from the segment is no error: the scorer exists and is empty.
  EXPECT_NE(dynamic_cast<EmptyScorer*>(scorer->get()), nullptr);
  EXPECT_EQ((*weight)->count(reader).value(), 0u);
  auto explanation = (*weight)->explain(reader, 0);
  ASSERT_FALSE(explanation);
  EXPECT_EQ(explanation.error().text(), "Document #(0) does not match");
  int calls = 0;
  // Not even an empty batch may be handed out.
  ASSERT_TRUE((*weight)->for_each_no_score(reader, [&](std::span<const DocId>) { ++calls; }));
  EXPECT_EQ(calls, 0);
}

TEST(TermQuery, CountsAliveDocuments) {
  // In the first segment "a", "a b" and "a a" match, the last one once despite its two
  // occurrences. In the second, documents 0 and 1 match but 1 is deleted. That gives 3 + 1 = 4.
  const SearchIndex index(SearchModel{{{{"a", "a b", "b", "a a"}, {}}, {{"a", "a", "b"}, {1}}}});
  const TermQuery q = term_query("a");
  EXPECT_EQ(q.count(index.searcher()).value(), 4u);
  auto weight = q.weight(EnableScoring::disabled(index.searcher().schema()));
  ASSERT_TRUE(weight);
  EXPECT_EQ((*weight)->count(index.searcher().segment_reader(0)).value(), 3u);
  // A stored document frequency would give 2 here, as it includes deleted documents, so the count
  // has to take deletions into account.
  EXPECT_EQ((*weight)->count(index.searcher().segment_reader(1)).value(), 1u);
}

// Without scoring a term in every document needs no postings: all documents, score 1.0,
// and pruning (which needs scores) is refused.
TEST(TermQuery, TermInEveryDocumentWithoutScoring) {
  // The word occurs in all five documents, twice in document 3, which must not raise that
  // document's score above 1.0.
  const SearchIndex index(SearchModel{{{{"x a", "x", "b x", "x x", "x c"}, {}}}});
  const TermQuery q = term_query("x");
  auto weight = q.weight(EnableScoring::disabled(index.searcher().schema()));
  ASSERT_TRUE(weight);
  const SegmentReader& reader = index.searcher().segment_reader(0);
  auto scorer = (*weight)->scorer(reader, 1.0f);
  ASSERT_TRUE(scorer);
  EXPECT_NE(dynamic_cast<AllScorer*>(scorer->get()), nullptr);
  std::vector<std::pair<DocId, float>> seen;
  ASSERT_TRUE((*weight)->for_each(reader, [&](DocId d, Score s) { seen.emplace_back(d, s); }));
  EXPECT_EQ(seen, (std::vector<std::pair<DocId, float>>{{0, 1.0f}, {1, 1.0f}, {2, 1.0f}, {3, 1.0f}, {4, 1.0f}}));
  auto pruning = (*weight)->for_each_pruning(0.0f, reader, [](DocId, Score s) { return s; });
  ASSERT_FALSE(pruning);
  EXPECT_EQ(pruning.error().kind(), TeralithError::Kind::InvalidArgument);
  EXPECT_EQ(pruning.error().text(), "for each pruning should only be called if scoring is enabled");
  std::vector<DocId> batch;
  // assign() replaces what an earlier call left, so the check below also needs all five documents
  // to arrive in a single batch.
  ASSERT_TRUE((*weight)->for_each_no_score(reader, [&](std::span<const DocId> b) { batch.assign(b.begin(), b.end()); }));
  EXPECT_EQ(batch, (std::vector<DocId>{0, 1, 2, 3, 4}));
}

// "rank" is a fast field without postings holding each document's number in its segment.
TEST(TermQuery, FastFieldWithoutPostingsCountsThroughItsColumnWhenNotScoring) {
  // Ranks start again at 0 in each segment: 0, 1, 2 in the first and 0, 1 in the second, where
  // document 1 is deleted.
  const SearchIndex index(SearchModel{{{{"a", "b", "c"}, {}}, {{"d", "e"}, {1}}}});
  // Rank 0 is alive in both segments, rank 1 only in the first because its other holder is
  // deleted, rank 2 exists once and rank 7 nowhere.
  const struct {
    uint64_t rank;
    uint64_t count;
  } cases[] = {{0, 2}, {1, 1}, {2, 1}, {7, 0}};
  for (const auto& c : cases) {
    const TermQuery q(Term::from_field_u64(testing::rank_field(), c.rank), IndexRecordOption::Basic);
    EXPECT_EQ(q.count(index.searcher()).value(), c.count) << "rank " << c.rank;
  }
}

TEST(TermQuery, FieldWithoutPostingsIsRefused) {
  const SearchIndex index(SearchModel{{{{"a"}, {}}}});
  // Covers a text field and the rank column. The column can answer a plain count, as the test
  // above shows, but not a query that wants scores.
  for (const Term& term : {Term::from_field_text(Field(1), "a"), Term::from_field_u64(testing::rank_field(), 0)}) {
    const TermQuery q(term, IndexRecordOption::WithFreqs);
    auto weight = q.weight(EnableScoring::enabled_from_searcher(index.searcher()));
    ASSERT_FALSE(weight);
    EXPECT_EQ(weight.error().kind(), TeralithError::Kind::SchemaError);
    const std::string name = index.searcher().schema().get_field_name(term.field());
    EXPECT_EQ(weight.error().text(), "Field \"" + name + "\" is not indexed.");
  }
}

TEST(TermQuery, ExplanationShowsTheTermAndTheFormula) {
  // For "a" the formula has N = 3 documents and n = 2 holding the term, so idf is log(1 + 1.5 /
  // 2.5), about 0.47. The average length is (2 + 3 + 1) / 3 = 2.
  const SearchIndex index(SearchModel{{{{"a b", "b c d", "a"}, {}}}});
  const TermQuery q = term_query("a");
  auto explanation = q.explain(index.searcher(), DocAddress{0, 2});
  ASSERT_TRUE(explanation);
  EXPECT_EQ(explanation->description(), "TermQuery, product of...");
  // Compared bit by bit: the explained value must be the very score of the search, not merely
  // close to it.
  EXPECT_EQ(float_bits(explanation->value()), float_bits(index.model().term_score("a", {0, 2})));
  ASSERT_TRUE(explanation->context());
  EXPECT_EQ(explanation->context()->at(0), "Term=" + body_term("a").debug().value());
  ASSERT_TRUE(explanation->details());
  // The three details are the factors whose product is the explained value.
  ASSERT_EQ(explanation->details()->size(), 3u);
  EXPECT_EQ(explanation->details()->at(0).description(), "(K1+1)");
  EXPECT_EQ(explanation->details()->at(1).description(), "idf, computed as log(1 + (N - n + 0.5) / (n + 0.5))");
  EXPECT_EQ(explanation->details()->at(2).description(), "freq / (freq + k1 * (1 - b + b * dl / avgdl))");
  auto miss = q.explain(index.searcher(), DocAddress{0, 1});
  ASSERT_FALSE(miss);
  EXPECT_EQ(miss.error().text(), "Document #(1) does not match");
  EXPECT_EQ(q.debug(), "TermQuery(" + body_term("a").debug().value() + ")");
}

TEST(TermQuery, VisitsItsTermWithoutPositions) {
  const TermQuery q = term_query("a");
  std::vector<std::pair<Term, bool>> seen;
  // The flag tells the visitor whether the query needs the term's positions; a single term has no
  // neighbour to compare with.
  q.query_terms([&](const Term& t, bool positions) { seen.emplace_back(t, positions); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, body_term("a"));
  EXPECT_FALSE(seen[0].second);
}

}  // namespace
}  // namespace teralith
