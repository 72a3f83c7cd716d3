// BM25: every relevance score of the engine. A weight is computed once per query and
// field from statistics of the whole searcher, then scores any (field-norm id, term
// frequency) pair with one table lookup, one addition, one division and one
// multiplication.
//
// All arithmetic is in f32, in a fixed order: scores are compared bit for bit (the
// block maxima stored by the postings writer must bound the scores computed here).
//
// Thread safety: weights are immutable; boosted copies share their cache.

#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "teralith/error.hpp"
#include "teralith/query/bm25_statistics_provider.hpp"
#include "teralith/query/explanation.hpp"
#include "teralith/schema/field.hpp"
#include "teralith/schema/term.hpp"

namespace teralith {

inline constexpr float K1 = 1.2f;
inline constexpr float B = 0.75f;

class Bm25Weight {
 public:
  // REQUIRES: `terms` is not empty and all its terms belong to one field.
  static Result<Bm25Weight> for_terms(const Bm25StatisticsProvider& statistics,
                                      std::span<const Term> terms);
  // REQUIRES: doc_freq <= total_num_docs.
  static Bm25Weight for_one_term(uint64_t doc_freq, uint64_t total_num_docs, float average_fieldnorm);
  // The same without explanation: what the postings writer needs for its block maxima.
  static Bm25Weight for_one_term_without_explain(uint64_t doc_freq, uint64_t total_num_docs,
                                                 float average_fieldnorm);
  static Bm25Weight create(Explanation idf_explain, float average_fieldnorm);

  Bm25Weight boost_by(float boost) const;

  float score(uint8_t fieldnorm_id, uint32_t term_freq) const {
    const float t = static_cast<float>(term_freq);
    const float norm = (*cache_)[fieldnorm_id];
    return weight_ * (t / (norm + t));
  }
  // An upper bound of every score this weight gives (for a positive average field length,
  // `weight` itself).
  float max_score() const;
  Explanation explain(uint8_t fieldnorm_id, uint32_t term_freq) const;

  const std::optional<Explanation>& idf_explain() const { return idf_explain_; }
  const std::array<float, 256>& cache() const { return *cache_; }
  float weight() const { return weight_; }
  float average_fieldnorm() const { return average_fieldnorm_; }

 private:
  Bm25Weight(std::optional<Explanation> idf_explain, float idf, float average_fieldnorm);

  std::optional<Explanation> idf_explain_;
  std::shared_ptr<const std::array<float, 256>> cache_;
  float weight_;
  float average_fieldnorm_;
};

// ln((N - n + 0.5) / (n + 0.5) + 1), in f32. REQUIRES: doc_freq <= total_num_docs.
float idf(uint64_t doc_freq, uint64_t total_num_docs);

}  // namespace teralith
