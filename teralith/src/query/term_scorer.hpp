#pragma once

// TermScorer: one term's postings in one segment, scored with BM25 from the field's
// norms. The unit block-WAND works on: besides the doc-set steps it exposes the term's
// bound (max_score), the current block's bound and last document, and a shallow seek
// that moves the skip data without decoding blocks (doc() then keeps answering the
// document the scorer stood on until the next seek).
//
// Thread safety: belongs to one thread.

#include <cstdint>

#include "postings/segment_postings.hpp"
#include "query/bm25_block_max.hpp"
#include "teralith/fieldnorm/fieldnorm.hpp"
#include "teralith/query/bm25.hpp"
#include "teralith/query/scorer.hpp"

namespace teralith {

class TermScorer final : public Scorer {
 public:
  // `weight` is already multiplied by the scorer's boost.
  TermScorer(SegmentPostings postings, FieldNormReader fieldnorms, Bm25Weight weight, float segment_average)
      : postings_(std::move(postings)),
        fieldnorms_(std::move(fieldnorms)),
        bound_(weight, segment_average),
        weight_(std::move(weight)),
        max_score_(weight_.max_score()) {}

  DocId advance() override { return postings_.advance(); }
  DocId seek(DocId target) override { return postings_.seek(target); }
  SeekExactResult seek_exact(DocId target) override { return postings_.seek_exact(target); }
  DocId doc() const override { return postings_.doc(); }
  uint32_t size_hint() const override { return postings_.size_hint(); }
  uint64_t cost() const override { return postings_.cost(); }
  uint32_t count(const common::AliveBitSet& alive) override { return postings_.count(alive); }
  Score score() override { return weight_.score(fieldnorm_id(), term_freq()); }

  uint32_t term_freq() const { return postings_.term_freq(); }
  uint8_t fieldnorm_id() const { return fieldnorms_.fieldnorm_id(postings_.doc()); }
  float max_score() const { return max_score_; }
  float block_max_score() { return postings_.block_cursor().block_max_score(fieldnorms_, bound_); }
  DocId last_doc_in_block() const { return postings_.block_cursor().last_doc_in_block(); }
  void shallow_seek(DocId target) { postings_.block_cursor().skip_to_block(target); }
  // Whether the postings decode term frequencies (a union of such scorers may prune).
  bool reads_freqs() const {
    return postings_.block_cursor().freq_reading() == BlockSegmentPostings::FreqReading::Decode;
  }
  SegmentPostings& postings() { return postings_; }

 private:
  SegmentPostings postings_;
  FieldNormReader fieldnorms_;
  Bm25BlockMaxBound bound_;
  Bm25Weight weight_;
  float max_score_;
};

}  // namespace teralith
