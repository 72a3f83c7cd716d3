// Every query type against a brute-force reading of the stored documents, on random
// small indexes of several segments with deletions.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support/oracle_index.hpp"
#include "teralith/query/fuzzy_query.hpp"
#include "teralith/query/phrase_prefix_query.hpp"
#include "teralith/query/phrase_query.hpp"
#include "teralith/query/range_query.hpp"
#include "teralith/query/regex_query.hpp"
#include "teralith/query/term_set_query.hpp"
#include "teralith/fieldnorm/fieldnorm.hpp"
#include "utf8/utf8.hpp"

namespace teralith {
namespace oracle_test {

using testing::body_term;
using testing::OracleIndex;
using Words = std::vector<std::string>;

// hte is one swap away from the, wik starts wiki and wikis, and awiki holds wiki without starting
// with it, so swaps, prefixes and whole-word matches give different results.
const Words kVocabulary = {"a",    "b",     "c",   "the",  "hte",    "data", "big",        "pro",
                           "wiki", "wikis", "wik", "awiki", "projects", "processing", "x", "zz"};

// Built once for the whole program: the indexes are only read.
const std::vector<std::unique_ptr<OracleIndex>>& random_indexes() {
  // A function-local static is filled on the first call and kept until the program ends, so the
  // returned reference stays valid for every test.
  static const auto indexes = [] {
    std::vector<std::unique_ptr<OracleIndex>> out;
    for (uint32_t seed : {1u, 2u, 3u}) out.push_back(OracleIndex::random(seed, kVocabulary, 3, 40, 10));
    // One larger segment, so that postings span several 128-document blocks.
    out.push_back(OracleIndex::random(7, kVocabulary, 1, 400, 8));
    return out;
  }();
  return indexes;
}

std::set<DocAddress> keys(const std::map<DocAddress, float>& m) {
  std::set<DocAddress> out;
  for (const auto& [k, v] : m) out.insert(k);
  return out;
}

// The number of starts at which the words hold every (offset, word) of the phrase.
uint32_t exact_occurrences(const Words& w, const std::vector<std::pair<uint32_t, std::string>>& phrase) {
  // Overlapping starts count separately: for the phrase a a, the words a a a give 2, from starts 0
  // and 1. A gap is not looked at, so a at 0 and c at 2 accept a x c. Two different words at one
  // offset give 0, since a position holds one word.
  uint32_t count = 0;
  for (size_t start = 0; start < w.size(); ++start) {
    bool all = true;
    for (const auto& [offset, word] : phrase) {
      // The bound is tested before the index and && stops at the first false, so a phrase that
      // runs past the last word fails without reading beyond the vector.
      all = all && start + offset < w.size() && w[start + offset] == word;
    }
    count += all ? 1 : 0;
  }
  return count;
}

std::vector<std::pair<uint32_t, Term>> phrase_terms(const std::vector<std::pair<uint32_t, std::string>>& phrase) {
  std::vector<std::pair<uint32_t, Term>> out;
  for (const auto& [offset, word] : phrase) out.emplace_back(offset, body_term(word));
  return out;
}

TEST(QueryOracle, ExactPhrasesMatchAndScoreByOccurrences) {
  const std::vector<std::vector<std::pair<uint32_t, std::string>>> phrases = {
      {{0, "a"}, {1, "b"}}, {{0, "b"}, {1, "a"}}, {{0, "a"}, {1, "a"}}, {{0, "a"}, {2, "c"}},
      {{0, "a"}, {1, "b"}, {2, "c"}}, {{0, "big"}, {1, "data"}}, {{0, "a"}, {1, "x"}, {1, "b"}}};
  for (const auto& index : random_indexes()) {
    for (const auto& phrase : phrases) {
      const PhraseQuery query = PhraseQuery::new_with_offset(phrase_terms(phrase));
      std::vector<Term> terms;
      for (const auto& [offset, word] : phrase) terms.push_back(body_term(word));
      const Bm25Weight weight = Bm25Weight::for_terms(index->searcher(), terms).value();
      const auto got = index->run(query, true);
      const auto want = index->expected([&](const Words& w, DocAddress) { return exact_occurrences(w, phrase) > 0; });
      ASSERT_EQ(keys(got), want) << query.debug();
      for (const auto& [address, score] : got) {
        const Words w = testing::words_of(index->docs()[address.segment_ord][address.doc_id]);
        // The phrase counts as one term whose frequency is its number of occurrences: for a b, the
        // document a b a b scores with frequency 2 and length 4. The length becomes a fieldnorm id
        // first, because the weight takes the id and not the word count.
        const float expected =
            weight.score(fieldnorm_to_id(static_cast<uint32_t>(w.size())), exact_occurrences(w, phrase));
        // The comparison is exact, with no tolerance, so even a changed order of float operations
        // in the scorer can fail here.
        EXPECT_EQ(score, expected) << query.debug();
      }
      EXPECT_EQ(index->matches(query), want) << "scoring disabled: " << query.debug();
    }
  }
}

// Two terms have a single distance, so a plain reading of the words can decide the match. With
// three, the slop adds up in an order set by the document frequencies, which this check does not
// model.
TEST(QueryOracle, TwoTermPhrasesWithSlopMatchWithinTheSlopEitherWay) {
  for (const auto& index : random_indexes()) {
    for (uint32_t slop : {1u, 2u, 3u}) {
      const PhraseQuery query = PhraseQuery::new_with_offset_and_slop({{0, body_term("a")}, {1, body_term("b")}}, slop);
      const auto want = index->expected([&](const Words& w, DocAddress) {
        // Any pair within the slop is enough. For a b the distance is 1 - 1 = 0, for a x b it is 1
        // - 2 = -1, and for b a it is 2 - 0 = 2, so the last one matches only from slop 2 on.
        for (size_t i = 0; i < w.size(); ++i) {
          for (size_t j = 0; j < w.size(); ++j) {
            // Aligned: a at i reads i + 1, b at j reads j.
            const long d = static_cast<long>(i + 1) - static_cast<long>(j);
            if (w[i] == "a" && w[j] == "b" && std::labs(d) <= static_cast<long>(slop)) return true;
          }
        }
        return false;
      });
      EXPECT_EQ(keys(index->run(query, true)), want) << query.debug();
      // Without scores the last step only tests existence, so this run goes through other code
      // than the one above and must find the same documents.
      EXPECT_EQ(index->matches(query), want) << query.debug();
    }
  }
}

TEST(QueryOracle, PhrasePrefixFindsThePhraseFollowedByACompletion) {
  struct Case {
    std::vector<std::pair<uint32_t, std::string>> terms;  // the last one is the prefix
  };
  // The prefix p completes to pro, projects and processing. The vocabulary has 16 words, so no
  // prefix comes near the default limit of 50 completions, which the expected set leaves out of
  // account.
  const std::vector<Case> cases = {{{{0, "big"}, {1, "pro"}}}, {{{0, "a"}, {1, "b"}, {2, "wik"}}},
                                   {{{0, "the"}, {2, "p"}}}, {{{0, "a"}, {1, "w"}}}};
  for (const auto& index : random_indexes()) {
    for (const auto& c : cases) {
      const PhrasePrefixQuery query = PhrasePrefixQuery::new_with_offset(phrase_terms(c.terms));
      const auto& [prefix_offset, prefix] = c.terms.back();
      const std::vector<std::pair<uint32_t, std::string>> phrase(c.terms.begin(), c.terms.end() - 1);
      uint32_t phrase_end = 0;
      // Takes the highest offset, so the order of the phrase words does not matter. For a b wik
      // the phrase ends at 1 and the completion is read at start + 2, which here is also the
      // prefix's own offset.
      for (const auto& [offset, word] : phrase) phrase_end = std::max(phrase_end, offset);
      // One phrase word: the prefix's own offset counts; several: right after the phrase.
      const uint32_t completion_at = phrase.size() == 1 ? prefix_offset : phrase_end + 1;
      const auto want = index->expected([&](const Words& w, DocAddress) {
        for (size_t start = 0; start < w.size(); ++start) {
          // The prefix itself counts as a completion, so big pro matches the first case. A
          // completion that would lie past the end rules the start out.
          bool all = start + completion_at < w.size() && w[start + completion_at].starts_with(prefix);
          for (const auto& [offset, word] : phrase) all = all && start + offset < w.size() && w[start + offset] == word;
          if (all) return true;
        }
        return false;
      });
      EXPECT_EQ(keys(index->run(query, true)), want) << query.debug();
      EXPECT_EQ(index->matches(query), want) << query.debug();
    }
  }
}

TEST(QueryOracle, OneWordPrefixIsAConstantScoreMatchOfItsCompletions) {
  for (const auto& index : random_indexes()) {
    const PhrasePrefixQuery query = PhrasePrefixQuery::new_with_offset({{0, body_term("wik")}});
    const auto got = index->run(query, true);
    EXPECT_EQ(keys(got), index->expected([](const Words& w, DocAddress) {
      return std::any_of(w.begin(), w.end(), [](const std::string& s) { return s.starts_with("wik"); });
    }));
    // The score stays 1 however many completions a document holds: wik wiki wik scores the same as
    // wiki alone.
    for (const auto& [address, score] : got) EXPECT_EQ(score, 1.0f);
  }
}

TEST(QueryOracle, TermRangesMatchTheWordsBetweenTheBounds) {
  using B = Bound<Term>;
  struct Case {
    B lower, upper;
  };
  // Bounds need not be words of the index: absent to bz takes in awiki, b and big. Excluding both
  // b and wiki still leaves wik, which sorts before wiki. The swapped bounds x to a must match
  // nothing.
  const std::vector<Case> cases = {
      {B::included(body_term("b")), B::included(body_term("data"))},
      {B::excluded(body_term("b")), B::excluded(body_term("wiki"))},
      {B::unbounded(), B::excluded(body_term("c"))},
      {B::included(body_term("p")), B::unbounded()},
      {B::included(body_term("x")), B::included(body_term("a"))},  // lower above upper
      {B::included(body_term("absent")), B::included(body_term("bz"))},
  };
  for (const auto& index : random_indexes()) {
    for (const auto& c : cases) {
      const RangeQuery query(BoundsRange<Term>{c.lower, c.upper});
      auto in = [&](const std::string& s) {
        const Term t = body_term(s);
        const bool above = c.lower.is_unbounded() || (c.lower.kind() == B::Kind::Included ? t >= *c.lower.value()
                                                                                           : t > *c.lower.value());
        const bool below = c.upper.is_unbounded() || (c.upper.kind() == B::Kind::Included ? t <= *c.upper.value()
                                                                                           : t < *c.upper.value());
        return above && below;
      };
      const auto got = index->run(query, true);
      EXPECT_EQ(keys(got), index->expected([&](const Words& w, DocAddress) { return std::any_of(w.begin(), w.end(), in); }))
          << query.debug();
      for (const auto& [address, score] : got) EXPECT_EQ(score, 1.0f);
    }
  }
}

TEST(QueryOracle, FastFieldRangesMatchTheRankBetweenTheBounds) {
  using B = Bound<Term>;
  auto rank = [](uint64_t v) { return Term::from_field_u64(testing::rank_field(), v); };
  // Nothing lies above the largest u64 or below 0, so excluding either must give an empty result.
  // Turning such a bound into an included one by adding or subtracting 1 would wrap around and
  // match every rank.
  const std::vector<std::pair<B, B>> cases = {
      {B::included(rank(3)), B::included(rank(10))}, {B::excluded(rank(3)), B::excluded(rank(10))},
      {B::unbounded(), B::excluded(rank(5))},        {B::included(rank(130)), B::unbounded()},
      {B::included(rank(0)), B::included(rank(100000))}, {B::included(rank(9)), B::included(rank(2))},
      {B::excluded(rank(~uint64_t{0})), B::unbounded()}, {B::unbounded(), B::excluded(rank(0))},
  };
  for (const auto& index : random_indexes()) {
    for (const auto& [lower, upper] : cases) {
      const RangeQuery query(BoundsRange<Term>{lower, upper});
      auto in = [&](uint64_t v) {
        const Term t = rank(v);
        const bool above = lower.is_unbounded() || (lower.kind() == B::Kind::Included ? t >= *lower.value() : t > *lower.value());
        const bool below = upper.is_unbounded() || (upper.kind() == B::Kind::Included ? t <= *upper.value() : t < *upper.value());
        return above && below;
      };
      const auto got = index->run(query, true);
      // The doc id stands in for the rank, so each document's rank must equal its doc id within
      // its segment. Ranks start again at 0 in every segment.
      EXPECT_EQ(keys(got), index->expected([&](const Words&, DocAddress a) { return in(a.doc_id); })) << query.debug();
      for (const auto& [address, score] : got) EXPECT_EQ(score, 1.0f);
    }
  }
}

std::shared_ptr<const fst::Regex> regex(const std::string& pattern) {
  return std::make_shared<const fst::Regex>(fst::Regex::with_size_limit(10'485'760, pattern).value());
}

TEST(QueryOracle, RegexQueriesMatchWordsTheExpressionMatchesWhole) {
  using Matcher = std::function<bool(const std::string&)>;
  // The pattern wik must match that word alone, not wiki or awiki, which shows that the expression
  // has to cover the whole term. For p[a-z]+s the length and the two end letters are enough to
  // check, as the vocabulary is all lower-case letters; only projects fits. No word fits q.*.
  const std::vector<std::pair<std::string, Matcher>> cases = {
      {"wik.*", [](const std::string& s) { return s.starts_with("wik"); }},
      {"wik", [](const std::string& s) { return s == "wik"; }},
      {"[a-c]", [](const std::string& s) { return s.size() == 1 && s[0] >= 'a' && s[0] <= 'c'; }},
      {"(big|data)", [](const std::string& s) { return s == "big" || s == "data"; }},
      {".*i.*", [](const std::string& s) { return s.find('i') != std::string::npos; }},
      {"p[a-z]+s", [](const std::string& s) { return s.size() >= 3 && s.front() == 'p' && s.back() == 's'; }},
      {"q.*", [](const std::string& s) { return s.starts_with("q"); }},
  };
  for (const auto& index : random_indexes()) {
    for (const auto& [pattern, matcher] : cases) {
      const RegexQuery query(regex(pattern), testing::body_field());
      const auto got = index->run(query, true);
      EXPECT_EQ(keys(got), index->expected([&](const Words& w, DocAddress) {
        return std::any_of(w.begin(), w.end(), matcher);
      })) << pattern;
      for (const auto& [address, score] : got) EXPECT_EQ(score, 1.0f);
    }
  }
}

// Edit distance over characters, a swap of neighbours counting one when `swaps`.
size_t edit_distance(const std::string& a, const std::string& b, bool swaps) {
  // d[i][j] is the cost of turning the first i characters of a into the first j of b. A character
  // is one byte here, which holds for the ASCII words used.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // The guards keep i - 2 and j - 2 in range. For hte and the, d[2][2] becomes d[0][0] + 1 = 1
      // and the shared e leaves the result at 1; without swaps it is 2. A swapped pair is not
      // edited again, so ca to abc costs 3.
      if (swaps && i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

TEST(QueryOracle, FuzzyQueriesMatchWordsWithinTheDistance) {
  for (const auto& index : random_indexes()) {
    for (const std::string text : {"the", "wiki", "dta", "pro", "zz"}) {
      for (uint8_t distance : {0, 1, 2}) {
        for (bool swaps : {false, true}) {
          for (bool prefix : {false, true}) {
            const FuzzyTermQuery query = prefix ? FuzzyTermQuery::new_prefix(body_term(text), distance, swaps)
                                                : FuzzyTermQuery(body_term(text), distance, swaps);
            auto close = [&](const std::string& s) {
              if (!prefix) return edit_distance(s, text, swaps) <= distance;
              // A word matches when any of its beginnings is close enough, from the empty one to
              // the whole word. The empty one matters: it is two edits from zz, so at distance 2
              // the prefix query for zz must match every document that has a word.
              for (size_t len = 0; len <= s.size(); ++len) {
                if (edit_distance(s.substr(0, len), text, swaps) <= distance) return true;
              }
              return false;
            };
            EXPECT_EQ(keys(index->run(query, true)), index->expected([&](const Words& w, DocAddress) {
              return std::any_of(w.begin(), w.end(), close);
            })) << query.debug();
          }
        }
      }
    }
  }
}

TEST(QueryOracle, TermSetsMatchAnyOfTheirWords) {
  // The first set is unsorted and repeats b, the second mixes in a word that no document has, and
  // the empty set must match nothing.
  const std::vector<Words> sets = {{"b", "a", "b"}, {"zz", "absent"}, {}, {"wiki", "wikis", "processing", "c"}};
  for (const auto& index : random_indexes()) {
    for (const auto& set : sets) {
      std::vector<Term> terms;
      for (const auto& s : set) terms.push_back(body_term(s));
      const TermSetQuery query(terms);
      const std::set<std::string> wanted(set.begin(), set.end());
      EXPECT_EQ(keys(index->run(query, true)), index->expected([&](const Words& w, DocAddress) {
        return std::any_of(w.begin(), w.end(), [&](const std::string& s) { return wanted.count(s) > 0; });
      })) << query.debug();
    }
  }
}

}  // namespace oracle_test
}  // namespace teralith
