#pragma once

// RequiredWithOptional: the documents of a required scorer, with an optional scorer's
// score added where it matches too. The optional scorer is positioned only when a score
// is asked for, so it lags behind until then.
//
// Thread safety: belongs to one thread.

#include <optional>
#include <type_traits>

#include "query/score_combiner.hpp"
#include "teralith/query/scorer.hpp"

namespace teralith {

template <class Combiner>
class RequiredWithOptional final : public Scorer {
 public:
  RequiredWithOptional(BoxedScorer required, BoxedScorer optional)
      : required_(std::move(required)), optional_(std::move(optional)) {}

  DocId advance() override {
    cache_.reset();
    return required_->advance();
  }
  DocId seek(DocId target) override {
    cache_.reset();
    return required_->seek(target);
  }
  SeekExactResult seek_exact(DocId target) override {
    cache_.reset();
    return required_->seek_exact(target);
  }
  DocId doc() const override { return required_->doc(); }
  uint32_t size_hint() const override { return required_->size_hint(); }
  uint64_t cost() const override { return required_->cost(); }

  Score score() override {
    if (cache_) return *cache_;
    const DocId d = required_->doc();
    float s = 1.0f;
    if constexpr (std::is_same_v<Combiner, SumCombiner>) s = 0.0f + required_->score();
    const bool both = optional_->doc() <= d && optional_->seek(d) == d;
    if constexpr (std::is_same_v<Combiner, SumCombiner>) {
      if (both) s = s + optional_->score();
    }
    cache_ = s;
    return s;
  }

 private:
  std::optional<Score> cache_;
  BoxedScorer required_;
  BoxedScorer optional_;
};

}  // namespace teralith
