// Weight: a query fixed for one searcher (its statistics frozen), asked segment by
// segment for a Scorer, and driving the collectors through one of its loops.
//
// The loops do not filter deleted documents; collectors and counts check the segment's
// alive bit set. The pruning loop offers a document only when its score is strictly
// greater than the threshold it holds, and holds the callback's answer from then on; a
// weight may skip documents, or whole blocks of them, whose best possible score is not
// above the threshold.
//
// The default loops walk the scorer made with boost 1.0; the functions below them are
// the same loops over a given scorer, for weights that build their scorer otherwise.
//
// Thread safety: a weight is read-only once built and may serve several segments on
// several threads at once.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "teralith/error.hpp"
#include "teralith/index/segment_reader.hpp"
#include "teralith/query/explanation.hpp"
#include "teralith/query/fn_ref.hpp"
#include "teralith/query/scorer.hpp"

namespace teralith {

using ForEachCallback = FnRef<void(DocId, Score)>;
using NoScoreCallback = FnRef<void(std::span<const DocId>)>;
// Given a document and its score, the new threshold.
using PruningCallback = FnRef<Score(DocId, Score)>;

class Weight {
 public:
  virtual ~Weight() = default;

  // A scorer over the segment with every score multiplied by `boost`.
  virtual Result<BoxedScorer> scorer(const SegmentReader& reader, Score boost) const = 0;
  // InvalidArgument "Document #(d) does not match" when the document does not match.
  virtual Result<Explanation> explain(const SegmentReader& reader, DocId doc) const = 0;
  // The matching documents alive in the segment.
  virtual Result<uint32_t> count(const SegmentReader& reader) const;
  virtual Result<void> for_each(const SegmentReader& reader, ForEachCallback callback) const;
  // Calls back with at most FILL_BUFFER_LEN documents at a time, until a call that is
  // not full (possibly empty).
  virtual Result<void> for_each_no_score(const SegmentReader& reader, NoScoreCallback callback) const;
  virtual Result<void> for_each_pruning(Score threshold, const SegmentReader& reader,
                                        PruningCallback callback) const;
};

using BoxedWeight = std::unique_ptr<Weight>;

// The default loops over a scorer standing on its first document.
void for_each_scorer(Scorer& scorer, ForEachCallback callback);
void for_each_docset_no_score(DocSet& docset, NoScoreCallback callback);
void for_each_pruning_scorer(Scorer& scorer, Score threshold, PruningCallback callback);
// Counted against the alive bit set when the segment has one.
uint32_t count_alive(DocSet& docset, const SegmentReader& reader);

// InvalidArgument "Document #(d) does not match".
TeralithError does_not_match(DocId doc);

}  // namespace teralith
