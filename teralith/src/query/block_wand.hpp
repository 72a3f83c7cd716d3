#pragma once

// Block-WAND: top-k pruning over term scorers. Each term has a bound over its whole list
// (max_score) and one per 128-document block (from the skip data); documents and blocks
// whose bounds cannot beat the collector's threshold are never decoded or scored.
//
// A document's score is the sum of its terms' scores added in the order of the given
// scorers (not in the order of the pivot list), which is the order in which the union of
// the same scorers adds them: pruned and exhaustive evaluation give the same f32.
//
// Comparisons, exactly: a pivot when the running sum of maxima > threshold; the pivot's
// blocks are skipped when their block maxima sum <= threshold; a single term's block is
// skipped when its maximum < threshold; a call back when a score > threshold.
//
// Thread safety: runs on the thread of one segment's search.

#include <vector>

#include "query/term_scorer.hpp"
#include "teralith/query/weight.hpp"

namespace teralith {

// Calls back, in increasing document order, for the documents of the union whose summed
// score is strictly greater than the threshold held; consumes the scorers.
void block_wand(std::vector<TermScorer> scorers, Score threshold, PruningCallback callback);
// The same for one term.
void block_wand_single(TermScorer& scorer, Score threshold, PruningCallback callback);

}  // namespace teralith
