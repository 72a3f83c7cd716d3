#pragma once

// Score combiners: gather the scores of the children of a union that stand on one
// document. SumCombiner adds them in the order the children are visited (the f32 result
// depends on it); NoScoreCombiner never asks for a score and gives 1.0.
//
// Thread safety: plain values.

#include "query/child.hpp"
#include "teralith/query/scorer.hpp"

namespace teralith {

struct SumCombiner {
  float sum = 0.0f;
  template <class S>
  void update(S& scorer) {
    sum += child(scorer).score();
  }
  void clear() { sum = 0.0f; }
  float score() const { return sum; }
};

struct NoScoreCombiner {
  template <class S>
  void update(S& /*scorer*/) {}
  void clear() {}
  float score() const { return 1.0f; }
};

}  // namespace teralith
