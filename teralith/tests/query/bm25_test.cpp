/*
 * Checks BM25 scoring down to the last bit: the inverse document frequency, the weight, the table
 * of length norms, boosts, the upper bound and the explanations. A weight is built either from
 * plain counts or from a statistics provider, and then scores a pair of length id and term
 * frequency. Failures reported by the provider come back as errors, whereas contradictory
 * arguments stop the process.
 */
#include "teralith/query/bm25.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>
#include <vector>

namespace teralith {
namespace {

// Comparing bit patterns makes equality exact, down to the sign of zero, which == on floats
// ignores.
uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

// Expected figures computed apart, one f32 rounding per operation in the formula's order.
TEST(Bm25Test, ScoresAreBitExact) {
  // The weight is idf times 2.2. For n = 2 of 10 documents, idf is ln(1 + 8.5 / 2.5) = 1.4816 and
  // the weight 3.2595. Length 10 against an average of 5 gives the norm 1.2 * (0.25 + 0.75 * 2) =
  // 2.1, so three occurrences score 3.2595 * 3 / 5.1 = 1.917, the second row.
  struct Case {
    uint64_t n, total;
    float average;
    uint32_t idf_bits, weight_bits;
    uint8_t norm_id;
    uint32_t tf;
    uint32_t score_bits, boosted_bits;  // boosted: by 2.0
  };
  const std::vector<Case> cases = {
      {2, 10, 5.0f, 0x3fbda538, 0x40509c24, 0, 1, 0x4020781c, 0x40a0781c},
      {2, 10, 5.0f, 0x3fbda538, 0x40509c24, 10, 3, 0x3ff56c66, 0x40756c66},
      {2, 10, 5.0f, 0x3fbda538, 0x40509c24, 200, 1, 0x3590de24, 0x3610de24},
      {1000, 1000, 123.4f, 0x3a02f7a0, 0x3a901063, 60, 7, 0x3a76b582, 0x3af6b582},  // 1 + x rounds first
      {0, 0, 1.0f, 0x3f317218, 0x3fc330b4, 1, 1, 0x3f317218, 0x3fb17218},
      {3, 1000000, 7654321.0f / 1000000.0f, 0x41490105, 0x41dd1ab9, 45, 2, 0x40d843bc, 0x415843bc},
      {3, 1000000, 7654321.0f / 1000000.0f, 0x41490105, 0x41dd1ab9, 100, 100, 0x40be78ce, 0x413e78ce},
  };
  for (const auto& c : cases) {
    const Bm25Weight w = Bm25Weight::for_one_term(c.n, c.total, c.average);
    EXPECT_EQ(bits(idf(c.n, c.total)), c.idf_bits) << c.n << "/" << c.total;
    EXPECT_EQ(bits(w.weight()), c.weight_bits) << c.n << "/" << c.total;
    EXPECT_EQ(bits(w.score(c.norm_id, c.tf)), c.score_bits) << int(c.norm_id) << " " << c.tf;
    // Doubling a float only raises its exponent by one, so each boosted pattern is the plain one
    // plus 0x00800000.
    EXPECT_EQ(bits(w.boost_by(2.0f).score(c.norm_id, c.tf)), c.boosted_bits);
    // Leaving out the explanation must not change the arithmetic, only drop the stored idf
    // details.
    const Bm25Weight bare = Bm25Weight::for_one_term_without_explain(c.n, c.total, c.average);
    EXPECT_EQ(bits(bare.score(c.norm_id, c.tf)), c.score_bits);
    EXPECT_FALSE(bare.idf_explain().has_value());
  }
}

// An entry of the table is 1.2 * (0.25 + 0.75 * length / average), the part of the denominator
// that does not depend on the term frequency. With length 0 it is 0.3, and one occurrence scores
// 3.2595 / 1.3 = 2.5073.
TEST(Bm25Test, Cache) {
  const Bm25Weight w = Bm25Weight::for_one_term(2, 10, 5.0f);
  EXPECT_EQ(w.cache()[0], 0.30000001f);
  EXPECT_EQ(w.cache()[5], 1.2f);  // the field length equals the average
  EXPECT_EQ(w.score(5, 1), w.weight() * (1.0f / 2.2f));
  EXPECT_EQ(w.score(0, 1), 2.5073309f);
  // A bound of every score, the shortest fields' included (the longest field's score,
  // 0x4030c9bf, is below the score of a short field with many occurrences).
  EXPECT_EQ(bits(w.max_score()), bits(w.weight()));
  // tf / (tf + norm) approaches 1 without exceeding it, which is why the weight itself bounds
  // every length id, even at huge frequencies.
  for (int id = 0; id < 256; ++id) {
    for (uint32_t tf : {1u, 1000u, 2013265944u}) {
      EXPECT_LE(w.score(static_cast<uint8_t>(id), tf), w.max_score()) << id << " " << tf;
    }
  }

  // The boosted copy shares the table instead of rebuilding it; a boost of 1 changes nothing.
  EXPECT_EQ(&w.boost_by(3.0f).cache(), &w.cache());
  EXPECT_EQ(bits(w.boost_by(1.0f).weight()), bits(w.weight()));

  // An average of 0 makes the table divide by zero: length 0 gives 0 / 0, a NaN, and length 1
  // gives infinity. The infinite norm turns the score into 0, and the bound is 0 as well.
  const Bm25Weight empty_field = Bm25Weight::for_one_term(0, 4, 0.0f);
  EXPECT_TRUE(std::isnan(empty_field.cache()[0]));
  EXPECT_TRUE(std::isinf(empty_field.cache()[1]));
  EXPECT_EQ(empty_field.score(1, 1), 0.0f);
  EXPECT_EQ(empty_field.max_score(), 0.0f);

  // A term found in every document keeps a positive idf, ln(1 + 0.5 / 7.5), about 0.065; without
  // the added 1 the logarithm would be negative.
  EXPECT_GT(idf(7, 7), 0.0f);
}

// Statistics held in memory: 50 tokens over 10 documents give an average length of 5. Terms are
// looked up by their value bytes, without the field, and an unknown one is an error rather than a
// count of 0, so that the tests can see a failed lookup travel through for_terms.
class FakeStatistics : public Bm25StatisticsProvider {
 public:
  Result<uint64_t> total_num_tokens(Field) const override {
    if (fail_tokens) return std::unexpected(TeralithError::invalid_argument("no index"));
    return tokens;
  }
  Result<uint64_t> total_num_docs() const override { return docs; }
  Result<uint64_t> doc_freq(const Term& term) const override {
    const auto it = freqs.find(std::string(term.serialized_value_bytes().begin(),
                                           term.serialized_value_bytes().end()));
    if (it == freqs.end()) return std::unexpected(TeralithError::invalid_argument("no term"));
    return it->second;
  }

  uint64_t tokens = 50;
  uint64_t docs = 10;
  bool fail_tokens = false;
  std::map<std::string, uint64_t> freqs = {{"a", 2}, {"b", 5}};
};

// One term keeps its detailed idf, with n before N. Several terms share one weight whose idf is
// the sum of theirs, added in term order from 0.0, and its explanation has no details. A single
// failed lookup, of a term or of the token total, fails the whole call.
TEST(Bm25Test, ForTerms) {
  FakeStatistics stats;
  const Field f(0);
  const std::vector<Term> one = {Term::from_field_text(f, "a")};
  auto single = Bm25Weight::for_terms(stats, one);
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(single->average_fieldnorm(), 5.0f);
  EXPECT_EQ(single->weight(), 3.2595301f);
  ASSERT_TRUE(single->idf_explain().has_value());
  const auto& idf_details = *single->idf_explain()->details();
  EXPECT_EQ(idf_details[0].value(), 2.0f);
  EXPECT_EQ(idf_details[1].value(), 10.0f);

  const std::vector<Term> two = {Term::from_field_text(f, "a"), Term::from_field_text(f, "b")};
  auto several = Bm25Weight::for_terms(stats, two);
  ASSERT_TRUE(several.has_value());
  EXPECT_EQ(several->idf_explain()->description(), "idf");
  EXPECT_FALSE(several->idf_explain()->details().has_value());
  EXPECT_EQ(bits(several->idf_explain()->value()), bits(0.0f + idf(2, 10) + idf(5, 10)));

  const std::vector<Term> unknown = {Term::from_field_text(f, "a"), Term::from_field_text(f, "zz")};
  auto missing = Bm25Weight::for_terms(stats, unknown);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), TeralithError::Kind::InvalidArgument);

  stats.fail_tokens = true;
  EXPECT_FALSE(Bm25Weight::for_terms(stats, one).has_value());
}

// The value is compared with the boosted weight's own score, so explaining and scoring must agree
// exactly. Length id 10 stands for a length of 10, which appears as dl.
TEST(Bm25Test, Explanation) {
  const Bm25Weight w = Bm25Weight::for_one_term(2, 10, 5.0f).boost_by(2.0f);
  const Explanation e = w.explain(10, 3);
  EXPECT_EQ(e.description(), "TermQuery, product of...");
  EXPECT_EQ(bits(e.value()), bits(w.score(10, 3)));
  ASSERT_EQ(e.details()->size(), 3u);
  const auto& d = *e.details();
  EXPECT_EQ(d[0].description(), "(K1+1)");
  EXPECT_EQ(d[0].value(), 2.2f);
  EXPECT_EQ(d[1].description(), "idf, computed as log(1 + (N - n + 0.5) / (n + 0.5))");
  EXPECT_EQ(d[1].value(), 1.4816046f);
  EXPECT_EQ((*d[1].details())[0].description(), "n, number of docs containing this term");
  EXPECT_EQ((*d[1].details())[1].description(), "N, total number of docs");
  EXPECT_EQ(d[2].description(), "freq / (freq + k1 * (1 - b + b * dl / avgdl))");
  const std::vector<std::pair<std::string, float>> tf = {
      {"freq, occurrences of term within document", 3.0f},
      {"k1, term saturation parameter", 1.2f},
      {"b, length normalization parameter", 0.75f},
      {"dl, length of field", 10.0f},
      {"avgdl, average length of field", 5.0f},
  };
  ASSERT_EQ(d[2].details()->size(), tf.size());
  for (size_t i = 0; i < tf.size(); ++i) {
    EXPECT_EQ((*d[2].details())[i].description(), tf[i].first);
    EXPECT_EQ((*d[2].details())[i].value(), tf[i].second);
  }

  // A weight built without its explanation has no idf part, which leaves two details instead of
  // three.
  const Explanation bare = Bm25Weight::for_one_term_without_explain(2, 10, 5.0f).explain(0, 1);
  EXPECT_EQ(bare.details()->size(), 2u);
}

// These are broken preconditions, not runtime failures: more documents with the term than
// documents in all, no terms, or terms of two fields. The text given to EXPECT_DEATH is matched
// against what the dying process writes to stderr.
TEST(Bm25DeathTest, InconsistentCountsStop) {
  EXPECT_DEATH(Bm25Weight::for_one_term(11, 10, 1.0f), "10 >= 11");
  FakeStatistics stats;
  EXPECT_DEATH((void)Bm25Weight::for_terms(stats, {}), "Bm25 requires at least one term");
  const std::vector<Term> mixed = {Term::from_field_text(Field(0), "a"),
                                   Term::from_field_text(Field(1), "a")};
  EXPECT_DEATH((void)Bm25Weight::for_terms(stats, mixed), "All terms must belong to the same field.");
}

}  // namespace
}  // namespace teralith
