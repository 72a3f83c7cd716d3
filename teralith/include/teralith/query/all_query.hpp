// AllQuery: every document of every segment, deleted or not (the loops and counts
// filter as usual), scoring 1.0 (times the boost).
//
// Thread safety: queries and weights are immutable; a scorer belongs to one thread.

#pragma once

#include "teralith/query/query.hpp"

namespace teralith {

class AllScorer final : public Scorer {
 public:
  explicit AllScorer(uint32_t max_doc) : doc_(max_doc == 0 ? DOC_END : 0), max_doc_(max_doc) {}

  DocId advance() override;
  DocId seek(DocId target) override;
  size_t fill_buffer(std::span<DocId, COLLECT_BLOCK_BUFFER_LEN> buffer) override;
  DocId doc() const override { return doc_; }
  uint32_t size_hint() const override { return max_doc_; }
  uint64_t cost() const override { return max_doc_; }
  uint32_t count(const common::AliveBitSet& alive) override;
  uint32_t count_including_deleted() override;
  Score score() override { return 1.0f; }

 private:
  DocId doc_;
  uint32_t max_doc_;
};

class AllWeight final : public Weight {
 public:
  Result<BoxedScorer> scorer(const SegmentReader& reader, Score boost) const override;
  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
};

class AllQuery final : public Query {
 public:
  BoxedQuery box_clone() const override { return std::make_unique<AllQuery>(); }
  std::string debug() const override { return "AllQuery"; }
  Result<BoxedWeight> weight(const EnableScoring& scoring) const override;
};

// The explanation of the all-documents weight: "AllQuery" with 1.0 below max_doc.
Result<Explanation> all_documents_explanation(uint32_t max_doc, DocId doc);

}  // namespace teralith
