#pragma once

// Exclusion: the documents of a positive scorer that none of the excluded doc sets
// contains. The excluded part is one term scorer (held in place), one boxed scorer, or a
// list of boxed scorers in clause order; it plays no part in scores or estimates.
//
// Thread safety: belongs to one thread.

#include <vector>

#include "query/term_scorer.hpp"
#include "teralith/query/scorer.hpp"

namespace teralith {

template <class Excluded>
class Exclusion final : public Scorer {
 public:
  // Stands on the first positive document not excluded.
  Exclusion(BoxedScorer positive, Excluded excluded) : positive_(std::move(positive)), excluded_(std::move(excluded)) {
    for (DocId d = positive_->doc(); d != DOC_END && contains(d);) d = positive_->advance();
  }

  DocId advance() override {
    for (;;) {
      const DocId d = positive_->advance();
      if (d == DOC_END || !contains(d)) return d;
    }
  }
  DocId seek(DocId target) override {
    const DocId d = positive_->seek(target);
    if (d == DOC_END || !contains(d)) return d;
    return advance();
  }
  SeekExactResult seek_exact(DocId target) override {
    if (target >= DOC_END) return {false, target};
    if (positive_->doc() < target) seek(target);
    const DocId d = positive_->doc();
    return {d == target, d};
  }
  DocId doc() const override { return positive_->doc(); }
  uint32_t size_hint() const override { return positive_->size_hint(); }
  uint64_t cost() const override { return positive_->size_hint(); }
  Score score() override { return positive_->score(); }

 private:
  bool contains(DocId d) {
    if (d >= DOC_END) return false;
    if constexpr (std::is_same_v<Excluded, TermScorer>) {
      if (excluded_.doc() < d) excluded_.seek(d);
      return excluded_.doc() == d;
    } else if constexpr (std::is_same_v<Excluded, BoxedScorer>) {
      return excluded_->seek_exact(d).found;
    } else {
      for (BoxedScorer& e : excluded_) {
        if (e->seek_exact(d).found) return true;
      }
      return false;
    }
  }

  BoxedScorer positive_;
  Excluded excluded_;
};

}  // namespace teralith
