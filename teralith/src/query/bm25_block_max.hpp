#pragma once

// Bm25BlockMaxBound: turns the best (field-norm id, term frequency) that the postings
// writer stored for a block into an upper bound of the block's scores under the
// query's weight.
//
// The writer picked the pair with the smallest norm / tf under the segment's own average
// field length a_s, where norm = 0.3 + 0.9 · dl / avgdl. The query scores with the
// searcher's average a_q, and when a_q differs (any index of several segments) another
// document of the block may score higher than the stored pair. Every document's
// 0.3 / tf + 0.9 · dl / (a · tf) is linear in 1 / a, so with K the stored pair's value
// under a_s, each document's value under a_q is at least K · min(1, a_s / a_q); the
// bound is weight / (1 + K · min(1, a_s / a_q)), widened by a relative margin that
// covers the f32 rounding of both sides. Without this, block-WAND would skip blocks that
// hold top-k documents.
//
// Bm25BlockMaxScoring is the writer's side: the term's weight under the segment's own
// statistics, with which the postings serializer picks each block's best pair.
//
// Thread safety: immutable.

#include <algorithm>
#include <cmath>
#include <memory>

#include "postings/block_max_scoring.hpp"
#include "teralith/fieldnorm/fieldnorm.hpp"
#include "teralith/query/bm25.hpp"

namespace teralith {

class Bm25BlockMaxBound final : public BlockMaxScoring {
 public:
  // `weight` is the scorer's (boosted) weight; `segment_average` the field's average
  // length in the segment whose postings are read.
  Bm25BlockMaxBound(const Bm25Weight& weight, float segment_average)
      : weight_(weight.weight()), max_score_(weight.max_score()), segment_average_(segment_average) {
    const float ratio = segment_average / weight.average_fieldnorm();
    usable_ = std::isfinite(ratio) && ratio > 0.0f && std::isfinite(weight_) && weight_ >= 0.0f;
    ratio_ = std::min(1.0f, ratio);
  }

  float score(uint8_t fieldnorm_id, uint32_t term_freq) const override {
    // A frequency of 0 marks a block without a stored maximum.
    if (!usable_ || term_freq == 0) return max_score_;
    const float t = static_cast<float>(term_freq);
    const float dl = static_cast<float>(FIELD_NORMS_TABLE[fieldnorm_id]);
    const float norm = ((dl * B) / segment_average_ + (1.0f - B)) * K1;
    const float bound = weight_ / (1.0f + (norm / t) * ratio_) * kMargin;
    return std::min(bound, max_score_);
  }
  float tf_factor(uint8_t fieldnorm_id, uint32_t term_freq) const override {
    return weight_ == 0.0f ? 0.0f : score(fieldnorm_id, term_freq) / weight_;
  }
  float max_score() const override { return max_score_; }

 private:
  static constexpr float kMargin = 1.0f + 1e-5f;
  float weight_;
  float max_score_;
  float segment_average_;
  float ratio_ = 1.0f;
  bool usable_ = false;
};

class Bm25BlockMaxScoring final : public BlockMaxScoring {
 public:
  explicit Bm25BlockMaxScoring(Bm25Weight weight) : weight_(std::move(weight)) {}
  float score(uint8_t fieldnorm_id, uint32_t term_freq) const override { return weight_.score(fieldnorm_id, term_freq); }
  // The same arithmetic as Bm25Weight::score without the weight, so that the document
  // this picks as a block's best is the one queries score highest.
  float tf_factor(uint8_t fieldnorm_id, uint32_t term_freq) const override {
    const float t = static_cast<float>(term_freq);
    return t / (weight_.cache()[fieldnorm_id] + t);
  }
  float max_score() const override { return weight_.max_score(); }

 private:
  Bm25Weight weight_;
};

// What the postings serializer is given to store block maxima.
inline BlockMaxScoringFactory bm25_block_max_scoring_factory() {
  return [](uint64_t doc_freq, uint64_t num_docs, float average_fieldnorm) -> std::unique_ptr<BlockMaxScoring> {
    return std::make_unique<Bm25BlockMaxScoring>(
        Bm25Weight::for_one_term_without_explain(doc_freq, num_docs, average_fieldnorm));
  };
}

}  // namespace teralith
