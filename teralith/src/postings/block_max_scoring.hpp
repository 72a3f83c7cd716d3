#pragma once

// What the postings need from the layers beside them to compute and use block maxima:
// each document's field-norm id (the field-norm reader of the columnar layer provides
// it) and the term's BM25 weight (the query layer's).
//
// Thread safety: implementations are read-only once built.

#include <cstdint>
#include <functional>
#include <memory>

#include "teralith/postings/doc_set.hpp"
#include "teralith/postings/field_norm_ids.hpp"

namespace teralith {

class BlockMaxScoring {
 public:
  virtual ~BlockMaxScoring() = default;
  // weight × tf ÷ (table[id] + tf).
  virtual float score(uint8_t fieldnorm_id, uint32_t term_freq) const = 0;
  // tf ÷ (table[id] + tf): what orders the documents of one term.
  virtual float tf_factor(uint8_t fieldnorm_id, uint32_t term_freq) const = 0;
  // An upper bound of every score of the term.
  virtual float max_score() const = 0;
};

// Builds the weight of a term without explanation from its document frequency, the
// segment's number of documents and the field's average norm.
using BlockMaxScoringFactory =
    std::function<std::unique_ptr<BlockMaxScoring>(uint64_t doc_freq, uint64_t num_docs, float average_fieldnorm)>;

}  // namespace teralith
