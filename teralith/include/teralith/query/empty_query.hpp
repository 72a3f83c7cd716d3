// EmptyQuery: matches nothing. EmptyScorer also serves every weight that finds nothing
// to score in a segment.
//
// Thread safety: stateless.

#pragma once

#include <algorithm>

#include "teralith/query/query.hpp"

namespace teralith {

// Gives a search with no matches the same query, weight and scorer shape as any other. The scorer
// holds no fields and is exhausted from construction, so calls may come in any order and repeat
// without changing its answers.
class EmptyScorer final : public Scorer {
 public:
  DocId advance() override { return DOC_END; }
  DocId seek(DocId /*target*/) override { return DOC_END; }
  // The max keeps the returned document from falling below the target: 5 gives {false,
  // 2147483647}, while 3000000000, above DOC_END, comes back as itself.
  SeekExactResult seek_exact(DocId target) override { return {false, std::max(target, DOC_END)}; }
  // Leaves the buffer untouched, so the caller may read none of its entries.
  size_t fill_buffer(std::span<DocId, COLLECT_BLOCK_BUFFER_LEN> /*buffer*/) override { return 0; }
  DocId doc() const override { return DOC_END; }
  uint32_t size_hint() const override { return 0; }
  uint64_t cost() const override { return 0; }
  uint32_t count(const common::AliveBitSet& /*alive*/) override { return 0; }
  uint32_t count_including_deleted() override { return 0; }
  Score score() override { return 0.0f; }
};

// Each call allocates a new scorer, which the caller owns.
inline BoxedScorer empty_scorer() { return std::make_unique<EmptyScorer>(); }

class EmptyWeight final : public Weight {
 public:
  Result<BoxedScorer> scorer(const SegmentReader& reader, Score boost) const override;
  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
  Result<uint32_t> count(const SegmentReader& reader) const override;
  Result<void> for_each(const SegmentReader& reader, ForEachCallback callback) const override;
  Result<void> for_each_no_score(const SegmentReader& reader, NoScoreCallback callback) const override;
  Result<void> for_each_pruning(Score threshold, const SegmentReader& reader,
                                PruningCallback callback) const override;
};

class EmptyQuery final : public Query {
 public:
  // A fresh object is a full copy, as the query has no fields.
  BoxedQuery box_clone() const override { return std::make_unique<EmptyQuery>(); }
  std::string debug() const override { return "EmptyQuery"; }
  Result<BoxedWeight> weight(const EnableScoring& scoring) const override;
  // Answers without building a weight or reading the searcher, so it cannot fail.
  Result<uint64_t> count(const Searcher& /*searcher*/) const override { return 0; }
};

}  // namespace teralith
