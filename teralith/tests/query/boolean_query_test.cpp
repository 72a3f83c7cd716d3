/*
 * Checks boolean queries in two ways: random clause lists against a plain model of the matching
 * rules, and small fixed indexes where each expected document and score can be worked out by hand.
 * A query is turned into a weight, with or without scoring, and the weight then yields scorers,
 * hits or explanations for a segment. Some tests also look at the concrete scorer type, because a
 * simplified scorer gives the same documents and would otherwise go unnoticed.
 */
#include "teralith/query/boolean_query.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "query/boolean_weight.hpp"
#include "query/buffered_union.hpp"
#include "support/search_fixture.hpp"
#include "teralith/query/all_query.hpp"
#include "teralith/query/boost_query.hpp"
#include "teralith/query/empty_query.hpp"
#include "teralith/reader/search.hpp"

namespace teralith {
namespace {

using testing::body_term_query;
using testing::SearchIndex;
using testing::SearchModel;

struct TermClause {
  Occur occur;
  std::string word;
};

// No minimum is passed, so the query derives it from the clauses; the oracle has to be given that
// same number.
BooleanQuery boolean_of(const std::vector<TermClause>& clauses) {
  std::vector<BooleanQuery::Clause> out;
  for (const auto& c : clauses) out.emplace_back(c.occur, std::make_unique<TermQuery>(body_term_query(c.word)));
  return BooleanQuery(std::move(out));
}

// What a boolean query of term clauses matches, by its rules: every Must term, no
// MustNot term, at least the minimum of Should terms, and with neither Must clauses nor a
// minimum, at least one Should term. A single clause is its own query.
std::vector<ScoredAddress> boolean_oracle(const SearchModel& model, const std::vector<TermClause>& clauses,
                                          size_t minimum) {
  // Evaluates the clauses one document at a time from term frequencies, using none of the query
  // code under test. Deleted documents are left out before anything is counted.
  std::vector<ScoredAddress> out;
  model.for_each_doc([&](DocAddress a) {
    if (!model.alive(a)) return;
    size_t should = 0, must = 0, musts = 0, must_not = 0;
    float sum = 0.0f;
    for (const auto& c : clauses) {
      const bool has = model.tf(a, c.word) > 0;
      // Must clauses are counted before the test for presence, so that must < musts reveals a
      // missing one. A word repeated in two clauses counts, and scores, twice.
      if (c.occur == Occur::Must) ++musts;
      if (!has) continue;
      // An excluded word is only counted; it never adds to the score.
      if (c.occur == Occur::MustNot) {
        ++must_not;
        continue;
      }
      (c.occur == Occur::Must ? must : should) += 1;
      sum += model.term_score(c.word, a);
    }
    // A lone MustNot has nothing to subtract from and matches no document. With Must w1 and Should
    // w2, the minimum is 0 and musts is 1, so w2 is optional: a document with only w1 matches, and
    // w2 merely raises the score.
    const bool single_must_not = clauses.size() == 1 && clauses[0].occur == Occur::MustNot;
    const bool needs_should = musts == 0 && minimum == 0;
    if (single_must_not || must < musts || must_not > 0 || should < minimum || (needs_should && should == 0)) return;
    out.push_back({sum, a});
  });
  return out;
}

// Documents must agree exactly and in order, while scores may differ by one part in 100,000: a
// score of 4 tolerates 0.00004. The size check returns from this helper on a mismatch, which keeps
// the loop from indexing past the shorter list.
void expect_close_hits(const std::vector<ScoredAddress>& got, const std::vector<ScoredAddress>& want,
                       const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].doc, want[i].doc) << what << " #" << i;
    EXPECT_NEAR(got[i].score, want[i].score, 1e-5f * std::abs(want[i].score)) << what << " #" << i;
  }
}

// Labels a failure with its clauses, since random queries could not be told apart otherwise.
std::string describe(const std::vector<TermClause>& clauses) {
  std::string out;
  for (const auto& c : clauses) out += std::string(query_grammar::debug_text(c.occur)) + ":" + c.word + " ";
  return out;
}

// Random boolean queries of term clauses against the model: the documents matched, their
// scores (added in another order by intersections, hence the tolerance), and the counts.
TEST(BooleanQuery, MatchesTheModelOnRandomIndexes) {
  // A fixed seed repeats the same indexes and queries on every run with the same library.
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> num_clauses(1, 5);
  std::uniform_int_distribution<int> occur(0, 5);
  // Words run up to w14 although the model is asked for a vocabulary of 12, so clauses can also
  // name words that no document holds.
  std::uniform_int_distribution<int> word(0, 14);
  for (int round = 0; round < 3; ++round) {
    const SearchIndex index(testing::random_model(rng, 3, 400, 12, 0.2));
    for (int q = 0; q < 40; ++q) {
      std::vector<TermClause> clauses;
      for (int n = num_clauses(rng); n > 0; --n) {
        const int o = occur(rng);
        // Of the six equally likely values, 0 to 2 give Should, 3 and 4 give Must, and 5 gives
        // MustNot.
        clauses.push_back({o < 3 ? Occur::Should : o < 5 ? Occur::Must : Occur::MustNot, "w" + std::to_string(word(rng))});
      }
      const BooleanQuery query = boolean_of(clauses);
      const std::string what = describe(clauses);
      // The same expectation is held against three routes through the query: scoring every hit,
      // counting, and collecting the best seven. The count has to leave out deleted documents too,
      // as the oracle does.
      auto want = boolean_oracle(index.model(), clauses, query.minimum_number_should_match());
      auto weight = query.weight(EnableScoring::enabled_from_searcher(index.searcher()));
      ASSERT_TRUE(weight);
      expect_close_hits(testing::weight_hits(**weight, index.searcher()), want, what);
      EXPECT_EQ(query.count(index.searcher()).value(), want.size()) << what;
      auto top = search(index.searcher(), query, TopDocs::with_limit(7));
      ASSERT_TRUE(top);
      expect_close_hits(*top, testing::top_k(want, 7), "top " + what);
    }
  }
}

// The five documents sit in one segment, numbered from 0. Asking for 3 matches out of two clauses
// can never succeed and gives an empty result, not an error. With a, b and c and a minimum of 2,
// documents 0, 1 and 3 qualify, while "a" and "c" alone fall short; a minimum equal to the number
// of clauses demands them all.
TEST(BooleanQuery, MinimumNumberOfShouldClauses) {
  const SearchIndex index(SearchModel{{{{"a b c", "a b", "a", "b c", "c"}, {}}}});
  auto run = [&](std::vector<std::string> words, size_t minimum) {
    std::vector<BooleanQuery::Clause> clauses;
    for (const auto& w : words) clauses.emplace_back(Occur::Should, std::make_unique<TermQuery>(body_term_query(w)));
    const BooleanQuery q(std::move(clauses), minimum);
    auto w = q.weight(EnableScoring::enabled_from_searcher(index.searcher()));
    EXPECT_TRUE(w);
    std::vector<DocId> docs;
    EXPECT_TRUE((*w)->for_each(index.searcher().segment_reader(0), [&](DocId d, Score) { docs.push_back(d); }));
    return docs;
  };
  EXPECT_EQ(run({"a", "b"}, 3), std::vector<DocId>{});
  EXPECT_EQ(run({"a", "b"}, 2), (std::vector<DocId>{0, 1}));
  EXPECT_EQ(run({"a", "b", "c"}, 2), (std::vector<DocId>{0, 1, 3}));
  EXPECT_EQ(run({"a", "b", "c"}, 3), (std::vector<DocId>{0}));
}

// One segment of four documents, numbered 0 "a b", 1 "a", 2 "b" and 3 "c", rebuilt for each test.
// Every combination of a and b occurs, and document 3 has neither.
class BooleanOnSmallIndex : public ::testing::Test {
 protected:
  SearchIndex index{SearchModel{{{{"a b", "a", "b", "c"}, {}}}}};
  const SegmentReader& reader() const { return index.searcher().segment_reader(0); }

  // Without scoring the weight is built from the schema alone, so no searcher statistics are
  // available to it.
  std::vector<std::pair<DocId, float>> hits(const Query& q, bool scoring = true) const {
    auto w = q.weight(scoring ? EnableScoring::enabled_from_searcher(index.searcher())
                              : EnableScoring::disabled(index.searcher().schema()));
    EXPECT_TRUE(w);
    std::vector<std::pair<DocId, float>> out;
    EXPECT_TRUE((*w)->for_each(reader(), [&](DocId d, Score s) { out.emplace_back(d, s); }));
    return out;
  }
  float term_score(const std::string& w, DocId d) const { return index.model().term_score(w, {0, d}); }
};


// Boxes queries of different types into one clause list. The boxes are move-only and cannot be
// copied out of an initializer list, so they are emplaced one by one; the fold over the comma
// operator keeps the argument order, which the debug text and the visit of terms depend on.
template <class... Q>
std::vector<BooleanQuery::Clause> make_clauses(std::pair<Occur, Q>... parts) {
  std::vector<BooleanQuery::Clause> out;
  (out.emplace_back(parts.first, std::make_unique<Q>(std::move(parts.second))), ...);
  return out;
}

// An empty clause list is a valid query that matches nothing, and explaining a document it does
// not match is an error rather than a score of 0.
TEST_F(BooleanOnSmallIndex, WithoutClausesNothingMatches) {
  const BooleanQuery q(std::vector<BooleanQuery::Clause>{});
  EXPECT_TRUE(hits(q).empty());
  auto e = q.explain(index.searcher(), DocAddress{0, 0});
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().text(), "Document #(0) does not match");
}

// A lone exclusion does not mean "everything else". A lone Should gives exactly the scores of its
// term query.
TEST_F(BooleanOnSmallIndex, SingleClauses) {
  EXPECT_TRUE(hits(BooleanQuery(make_clauses(std::pair{Occur::MustNot, body_term_query("a")}))).empty());
  const BooleanQuery should(make_clauses(std::pair{Occur::Should, body_term_query("a")}));
  EXPECT_EQ(hits(should), (std::vector<std::pair<DocId, float>>{{0, term_score("a", 0)}, {1, term_score("a", 1)}}));
}

// No document holds "zzz", so the required clause empties the result even though "a" matches two
// documents.
TEST_F(BooleanOnSmallIndex, AbsentMustTermMatchesNothing) {
  const BooleanQuery q(make_clauses(std::pair{Occur::Must, body_term_query("zzz")},
                                    std::pair{Occur::Should, body_term_query("a")}));
  EXPECT_TRUE(hits(q).empty());
}

TEST_F(BooleanOnSmallIndex, AllDocumentsClauses) {
  // MustNot everything: nothing.
  EXPECT_TRUE(hits(BooleanQuery(make_clauses(std::pair{Occur::Should, body_term_query("a")},
                                             std::pair{Occur::MustNot, AllQuery()})))
                  .empty());
  // Must everything plus an optional term: every document, 1.0 plus the term's score.
  const BooleanQuery must_all(make_clauses(std::pair{Occur::Must, AllQuery()}, std::pair{Occur::Should, body_term_query("b")}));
  EXPECT_EQ(hits(must_all), (std::vector<std::pair<DocId, float>>{
                                {0, 1.0f + term_score("b", 0)}, {1, 1.0f}, {2, 1.0f + term_score("b", 2)}, {3, 1.0f}}));
  // Should everything plus a Should term: the same with scores; a plain all-documents
  // scorer without them.
  const BooleanQuery should_all(
      make_clauses(std::pair{Occur::Should, AllQuery()}, std::pair{Occur::Should, body_term_query("b")}));
  EXPECT_EQ(hits(should_all), hits(must_all));
  auto w = should_all.weight(EnableScoring::disabled(index.searcher().schema()));
  ASSERT_TRUE(w);
  auto s = (*w)->scorer(reader(), 1.0f);
  ASSERT_TRUE(s);
  // The cast looks at the scorer's real type: a union would return the same documents, so
  // comparing hits could not show the simplification.
  EXPECT_NE(dynamic_cast<AllScorer*>(s->get()), nullptr);
  // Two all-documents clauses come down to one AllScorer even when scoring is enabled.
  const BooleanQuery two_all(make_clauses(std::pair{Occur::Should, AllQuery()}, std::pair{Occur::Should, AllQuery()}));
  auto w2 = two_all.weight(EnableScoring::enabled_from_searcher(index.searcher()));
  EXPECT_NE(dynamic_cast<AllScorer*>((*w2)->scorer(reader(), 1.0f)->get()), nullptr);
}

// Without scoring, a Must term in every document is served as all documents and taken
// out of the intersection.
TEST(BooleanQuery, TermInEveryDocumentLeavesTheIntersection) {
  // Every document holds "x", so the Must clause restricts nothing. The Should clause is optional
  // beside it and, with no scores to add to, changes nothing either, which leaves a scorer over
  // all documents.
  const SearchIndex index(SearchModel{{{{"x a", "x", "x b"}, {}}}});
  const BooleanQuery q(make_clauses(std::pair{Occur::Must, body_term_query("x")},
                                    std::pair{Occur::Should, body_term_query("a")}));
  auto w = q.weight(EnableScoring::disabled(index.searcher().schema()));
  ASSERT_TRUE(w);
  auto s = (*w)->scorer(index.searcher().segment_reader(0), 1.0f);
  ASSERT_TRUE(s);
  EXPECT_NE(dynamic_cast<AllScorer*>(s->get()), nullptr);
}

// Document 1 is just "a", so the explanation lists one clause and its value is that term's score
// alone.
TEST_F(BooleanOnSmallIndex, ExplainsClausesThatMatch) {
  const BooleanQuery q(make_clauses(std::pair{Occur::Should, body_term_query("a")},
                                    std::pair{Occur::Should, body_term_query("b")},
                                    std::pair{Occur::MustNot, body_term_query("c")}));
  auto e = q.explain(index.searcher(), DocAddress{0, 1});
  ASSERT_TRUE(e);
  EXPECT_EQ(e->description(), "BooleanClause. sum of ...");
  ASSERT_TRUE(e->details());
  EXPECT_EQ(e->details()->size(), 1u);  // b does not match document 1
  EXPECT_EQ(e->value(), term_score("a", 1));
  // A weight built without scoring still tells a match from a miss, but a match carries only a
  // fixed description and no details. Document 3 holds the excluded "c" and is reported as not
  // matching.
  auto w = q.weight(EnableScoring::disabled(index.searcher().schema()));
  auto plain = (*w)->explain(reader(), 0);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->description(), "BooleanQuery with no scoring");
  EXPECT_FALSE(plain->details());
  EXPECT_EQ((*w)->explain(reader(), 3).error().text(), "Document #(3) does not match");
}

// The derived minimum is 1 when all clauses are Should and 0 once a Must or MustNot is present, as
// the last two checks and the first one show. Visiting the terms includes those of excluded
// clauses, in clause order.
TEST_F(BooleanOnSmallIndex, DebugTermsAndMinimum) {
  const BooleanQuery q(make_clauses(std::pair{Occur::Should, body_term_query("a")},
                                    std::pair{Occur::MustNot, body_term_query("b")}));
  EXPECT_EQ(q.minimum_number_should_match(), 0u);
  const std::string a = body_term_query("a").debug(), b = body_term_query("b").debug();
  EXPECT_EQ(q.debug(), "BooleanQuery { subqueries: [(Should, " + a + "), (MustNot, " + b +
                           ")], minimum_number_should_match: 0 }");
  EXPECT_EQ(q.box_clone()->debug(), q.debug());
  std::vector<Term> seen;
  q.query_terms([&](const Term& t, bool) { seen.push_back(t); });
  EXPECT_EQ(seen, (std::vector<Term>{testing::body_term("a"), testing::body_term("b")}));
  EXPECT_EQ(BooleanQuery(make_clauses(std::pair{Occur::Should, AllQuery()}, std::pair{Occur::Should, AllQuery()}))
                .minimum_number_should_match(),
            1u);
  EXPECT_EQ(BooleanQuery(make_clauses(std::pair{Occur::Should, AllQuery()}, std::pair{Occur::Must, AllQuery()}))
                .minimum_number_should_match(),
            0u);
}

// The second clause names a field that is not indexed. Building the weight fails before any
// segment is read, and the message is the one the term query gives, without any wrapping by the
// boolean query.
TEST_F(BooleanOnSmallIndex, ClauseErrorsComeBackUnchanged) {
  const BooleanQuery q(make_clauses(std::pair{Occur::Should, body_term_query("a")},
                                    std::pair{Occur::Should, TermQuery(Term::from_field_text(Field(1), "a"),
                                                                       IndexRecordOption::WithFreqs)}));
  auto w = q.weight(EnableScoring::enabled_from_searcher(index.searcher()));
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().text(), "Field \"unindexed\" is not indexed.");
}

// The no-score loop serves every combination in batches and without scores.
TEST_F(BooleanOnSmallIndex, NoScoreLoopGivesTheSameDocuments) {
  // Document 0 matches both clauses but must be delivered once. The three documents fit into a
  // single batch, hence one call rather than one per document.
  const BooleanQuery q(make_clauses(std::pair{Occur::Should, body_term_query("a")},
                                    std::pair{Occur::Should, body_term_query("b")}));
  auto w = q.weight(EnableScoring::disabled(index.searcher().schema()));
  ASSERT_TRUE(w);
  std::vector<DocId> docs;
  size_t calls = 0;
  ASSERT_TRUE((*w)->for_each_no_score(reader(), [&](std::span<const DocId> b) {
    ++calls;
    docs.insert(docs.end(), b.begin(), b.end());
  }));
  EXPECT_EQ(docs, (std::vector<DocId>{0, 1, 2}));
  EXPECT_EQ(calls, 1u);
}

}  // namespace
}  // namespace teralith
