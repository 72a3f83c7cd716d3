// ConstScorer: a doc set whose every document scores one constant (range, term-set and
// automaton queries, and boosted all-documents scorers).
//
// Thread safety: belongs to one thread.

#pragma once

#include <memory>

#include "teralith/query/scorer.hpp"

namespace teralith {

template <class Inner>
class ConstScorer final : public Scorer {
 public:
  ConstScorer(Inner inner, Score score) : inner_(std::move(inner)), score_(score) {}

  DocId advance() override { return inner_.advance(); }
  DocId seek(DocId target) override { return inner_.seek(target); }
  SeekExactResult seek_exact(DocId target) override { return inner_.seek_exact(target); }
  size_t fill_buffer(std::span<DocId, COLLECT_BLOCK_BUFFER_LEN> buffer) override { return inner_.fill_buffer(buffer); }
  DocId doc() const override { return inner_.doc(); }
  uint32_t size_hint() const override { return inner_.size_hint(); }
  uint64_t cost() const override { return inner_.cost(); }
  uint32_t count(const common::AliveBitSet& alive) override { return inner_.count(alive); }
  uint32_t count_including_deleted() override { return inner_.count_including_deleted(); }
  Score score() override { return score_; }


 private:
  Inner inner_;
  Score score_;
};

}  // namespace teralith
