// Scorer: a doc set over the matching documents of one segment that can also score its
// current document. Scorers keep the doc-set conventions of postings/doc_set.hpp: born
// on their first match, forward only, DOC_END once exhausted; after a seek_exact that
// answers not found only a seek or seek_exact at or beyond the answer's bound follows.
//
// Scores are f32, computed in a fixed order, so that pruned and exhaustive evaluation
// agree bit for bit.
//
// Type identity: callers recognise a concrete scorer behind a box with dynamic_cast
// (the boolean weight takes term scorers out of their boxes that way).
//
// Thread safety: a scorer belongs to one thread.

#pragma once

#include <cstddef>
#include <memory>

#include "teralith/postings/doc_set.hpp"

namespace teralith {

using Score = float;

// The batch size of fill_buffer and of the no-score loop.
inline constexpr size_t FILL_BUFFER_LEN = COLLECT_BLOCK_BUFFER_LEN;

class Scorer : public DocSet {
 public:
  // REQUIRES: the scorer stands on a document (never DOC_END). Not const: some scorers
  // position a lagging child or fill a cache when asked.
  virtual Score score() = 0;
};

using BoxedScorer = std::unique_ptr<Scorer>;

}  // namespace teralith
