#pragma once

// BooleanWeight: decides, segment by segment, how the clause scorers combine: the union
// of the optional clauses, a disjunction needing a minimum of them, the intersection of
// the required ones, the exclusion of the forbidden ones and the required-with-optional
// scorer. A union of term scorers that all read frequencies stays a list of unboxed term
// scorers (TermUnion), which the pruned loop hands to block-WAND.
//
// All-documents scorers are taken out of intersections (and put back only when nothing
// else is required), so their score of 1.0 is not added to documents' scores.
//
// `Combiner` is what unions add scores with (SumCombiner for BooleanQuery); scoring
// disabled always combines without scores.
//
// Thread safety: read-only once built; serves several segments at once.

#include <cstddef>
#include <utility>
#include <variant>
#include <vector>

#include "query/score_combiner.hpp"
#include "query/term_scorer.hpp"
#include "teralith/query/boolean_query.hpp"
#include "teralith/query/weight.hpp"

namespace teralith {

using TermUnion = std::vector<TermScorer>;
using CombinedScorer = std::variant<TermUnion, BoxedScorer>;

template <class Combiner>
class BooleanWeight final : public Weight {
 public:
  BooleanWeight(std::vector<std::pair<Occur, BoxedWeight>> weights, size_t minimum, bool scoring_enabled)
      : weights_(std::move(weights)), minimum_(minimum), scoring_enabled_(scoring_enabled) {}

  Result<BoxedScorer> scorer(const SegmentReader& reader, Score boost) const override;
  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
  Result<void> for_each(const SegmentReader& reader, ForEachCallback callback) const override;
  Result<void> for_each_no_score(const SegmentReader& reader, NoScoreCallback callback) const override;
  Result<void> for_each_pruning(Score threshold, const SegmentReader& reader,
                                PruningCallback callback) const override;

  // The clause scorers combined with combiner C.
  template <class C>
  Result<CombinedScorer> combine_clause_scorers(const SegmentReader& reader, Score boost) const;

 private:
  std::vector<std::pair<Occur, BoxedWeight>> weights_;
  size_t minimum_;
  bool scoring_enabled_;
};

extern template class BooleanWeight<SumCombiner>;
extern template class BooleanWeight<NoScoreCombiner>;

}  // namespace teralith
