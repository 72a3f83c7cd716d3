/*
 * Runs fuzzy, regex and term-set queries over tiny indexes and checks which documents match, what
 * explain returns and which queries are refused. The outer list given to from_docs holds segments
 * and the inner ones their documents, numbered from 0 in each segment. Unsuitable queries can
 * still be constructed; the error appears when weight() is called.
 */
#include <gtest/gtest.h>

#include "support/oracle_index.hpp"
#include "teralith/query/fuzzy_query.hpp"
#include "teralith/query/regex_query.hpp"
#include "teralith/query/term_set_query.hpp"

namespace teralith {
namespace automaton_test {

using testing::body_term;
using testing::OracleIndex;

// Turning "hte" into "the" costs one edit when a swap of neighbours counts as one, and two
// otherwise, so only the first query reaches document 0 within distance 1. At distance 0 the
// prefix form still accepts longer words: "wik" finds "wiki", "wikis" and "wik", but not "awiki",
// which starts differently.
TEST(FuzzyTermQueryTest, DistanceTranspositionAndPrefix) {
  auto index = OracleIndex::from_docs({{"the", "wiki", "wikis", "awiki", "wik"}});
  EXPECT_EQ(index->matches(FuzzyTermQuery(body_term("hte"), 1, true)), testing::first_segment_docs({0}));
  EXPECT_EQ(index->matches(FuzzyTermQuery(body_term("hte"), 1, false)), testing::first_segment_docs({}));
  EXPECT_EQ(index->matches(FuzzyTermQuery(body_term("wiki"), 0, false)), testing::first_segment_docs({1}));
  EXPECT_EQ(index->matches(FuzzyTermQuery::new_prefix(body_term("wik"), 0, false)), testing::first_segment_docs({1, 2, 4}));
}

// Each case breaks one rule: distance above 2, a numeric term, a JSON path holding a number, and a
// text one byte over the 1024 limit.
TEST(FuzzyTermQueryTest, RefusesWhatItCannotMatch) {
  const Schema schema = testing::body_schema();
  struct Case {
    FuzzyTermQuery query;
    std::string text;
  };
  Term json_number = Term::from_field_json_path(Field(0), "a", false);
  json_number.append_type_and_fast_value(TermType::I64, 5);
  const std::vector<Case> cases = {
      {FuzzyTermQuery(body_term("a"), 3, false), "Levenshtein distance of 3 is not allowed. Choose a value less than 3"},
      {FuzzyTermQuery(Term::from_field_u64(Field(2), 5), 1, false), "The fuzzy term query requires a string term."},
      {FuzzyTermQuery(json_number, 1, false),
       "The fuzzy term query requires a string path type for a json term. Found I64"},
      {FuzzyTermQuery(body_term(std::string(1025, 'a')), 2, true), "The fuzzy term query text is longer than 1024 bytes."},
  };
  for (const auto& c : cases) {
    auto weight = c.query.weight(EnableScoring::disabled(schema));
    ASSERT_FALSE(weight) << c.text;
    EXPECT_EQ(weight.error().kind(), TeralithError::Kind::InvalidArgument);
    EXPECT_EQ(weight.error().text(), c.text);
  }
  // Distance 2 is the largest accepted, and a schema without a searcher is enough to build the
  // weight.
  EXPECT_TRUE(FuzzyTermQuery(body_term("a"), 2, false).weight(EnableScoring::disabled(schema)));
}

// The pattern has to cover the word from start to end: "wik" finds only document 3, and "wik.*"
// finds it too because ".*" may be empty, while "awiki" fails both. A match explains as a constant
// 1.0; document 2 does not match, so its explanation is an error.
TEST(RegexQueryTest, MatchesWholeWordsAndExplains) {
  auto index = OracleIndex::from_docs({{"wiki", "wikis", "awiki", "wik"}});
  auto query = [](const char* pattern) {
    return RegexQuery(std::make_shared<const fst::Regex>(fst::Regex::with_size_limit(10'485'760, pattern).value()),
                      testing::body_field());
  };
  EXPECT_EQ(index->matches(query("wik.*")), testing::first_segment_docs({0, 1, 3}));
  EXPECT_EQ(index->matches(query("wik")), testing::first_segment_docs({3}));
  auto hit = query("wik.*").explain(index->searcher(), {0, 1});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->description(), "AutomatonScorer");
  EXPECT_EQ(hit->value(), 1.0f);
  auto miss = query("wik.*").explain(index->searcher(), {0, 2});
  ASSERT_FALSE(miss);
  EXPECT_EQ(miss.error().text(), "Document does not exist");
}

// The terms arrive as b, a, b and are listed as a, b under their field. Document 0 of the second
// segment shows that the set is looked up in each segment, and an empty set matches nothing.
TEST(TermSetQueryTest, SortsDeduplicatesAndRefusesUnindexedFields) {
  auto index = OracleIndex::from_docs({{"a", "b", "c"}, {"b"}});
  const TermSetQuery query({body_term("b"), body_term("a"), body_term("b")});
  EXPECT_EQ(query.debug(), "TermSetQuery { terms_map: {Field(0): [" + *body_term("a").debug() + ", " +
                               *body_term("b").debug() + "]} }");
  EXPECT_EQ(index->matches(query), (std::set<DocAddress>{{0, 0}, {0, 1}, {1, 0}}));
  auto explained = query.explain(index->searcher(), {0, 1});
  ASSERT_TRUE(explained);
  EXPECT_EQ(explained->description(), "BooleanQuery with no scoring");
  EXPECT_EQ(explained->value(), 1.0f);
  EXPECT_TRUE(index->matches(TermSetQuery({})).empty());

  const TermSetQuery unindexed({Term::from_field_text(Field(1), "a")});
  auto weight = unindexed.weight(EnableScoring::disabled(index->searcher().schema()));
  ASSERT_FALSE(weight);
  EXPECT_EQ(weight.error().kind(), TeralithError::Kind::SchemaError);
  EXPECT_EQ(weight.error().text(), "Field \"unindexed\" is not indexed.");
}

}  // namespace automaton_test
}  // namespace teralith
