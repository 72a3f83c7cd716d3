#pragma once

// TermWeight: a term query fixed for one searcher. In each segment the term is one of:
// absent (nothing matches), in every document while scoring is off (served without
// reading postings), or a TermScorer over its postings.
//
// Thread safety: immutable; serves several segments at once.

#include <memory>

#include "query/term_scorer.hpp"
#include "teralith/query/bm25.hpp"
#include "teralith/query/weight.hpp"
#include "teralith/schema/index_record_option.hpp"
#include "teralith/schema/term.hpp"

namespace teralith {

class TermWeight final : public Weight {
 public:
  // A term scorer; or all documents (no scorer, all_docs set); or the term absent.
  struct SegmentScorer {
    std::unique_ptr<TermScorer> scorer;
    bool all_docs = false;
    uint32_t max_doc = 0;
  };

  TermWeight(Term term, IndexRecordOption option, Bm25Weight similarity, bool scoring_enabled)
      : term_(std::move(term)), option_(option), similarity_(std::move(similarity)), scoring_enabled_(scoring_enabled) {}

  Result<BoxedScorer> scorer(const SegmentReader& reader, Score boost) const override;
  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
  Result<uint32_t> count(const SegmentReader& reader) const override;
  Result<void> for_each(const SegmentReader& reader, ForEachCallback callback) const override;
  Result<void> for_each_no_score(const SegmentReader& reader, NoScoreCallback callback) const override;
  Result<void> for_each_pruning(Score threshold, const SegmentReader& reader,
                                PruningCallback callback) const override;

  Result<SegmentScorer> term_scorer(const SegmentReader& reader, Score boost) const;

 private:
  Term term_;
  IndexRecordOption option_;
  Bm25Weight similarity_;
  bool scoring_enabled_;
};

}  // namespace teralith
