#pragma once

// BufferedUnionScorer: the union (OR) of any number of children. Instead of a heap it
// sweeps the doc-id space in windows of 4096 documents: each child pours its documents
// of the window into 64 words of bits, adding its score into the document's slot; the
// union then hands the documents out by scanning the bits.
//
// Children leave the union when exhausted. They are removed in place, keeping the order
// of the rest, so that every document's score is the sum of its children's scores in
// the caller's order: the same f32 that block-WAND and an exhaustive evaluation give.
//
// All memory (the bit words and, when scoring, 4096 slots) is taken at creation;
// stepping allocates nothing.
//
// Thread safety: belongs to one thread.

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "query/child.hpp"
#include "query/score_combiner.hpp"
#include "teralith/query/scorer.hpp"

namespace teralith {

inline constexpr uint32_t UNION_WINDOW = 4096;

template <class Child, class Combiner>
class BufferedUnionScorer final : public Scorer {
 public:
  // Stands on the first document of the union, or DOC_END.
  BufferedUnionScorer(std::vector<Child> children, uint32_t num_docs) : num_docs_(num_docs) {
    for (Child& c : children) {
      if (child(c).doc() != DOC_END) children_.push_back(std::move(c));
    }
    if constexpr (!std::is_empty_v<Combiner>) slots_ = std::make_unique<Combiner[]>(UNION_WINDOW);
    if (refill()) {
      advance();
    } else {
      doc_ = DOC_END;
    }
  }

  DocId advance() override {
    for (;;) {
      while (cursor_ < kWords) {
        const uint64_t w = bits_[cursor_];
        if (w != 0) {
          bits_[cursor_] = w & (w - 1);
          const uint32_t delta = 64 * static_cast<uint32_t>(cursor_) + static_cast<uint32_t>(std::countr_zero(w));
          doc_ = window_start_ + delta;
          score_ = slot(delta).score();
          slot(delta).clear();
          return doc_;
        }
        ++cursor_;
      }
      if (!refill()) {
        doc_ = DOC_END;
        return DOC_END;
      }
    }
  }

  DocId seek(DocId target) override {
    if (doc_ >= target) return doc_;
    const uint32_t gap = target - window_start_;
    if (gap < UNION_WINDOW) {
      const size_t word = gap / 64;
      for (; cursor_ < word; ++cursor_) drop_word(cursor_);
      while (doc_ < target) advance();
      return doc_;
    }
    for (; cursor_ < kWords; ++cursor_) drop_word(cursor_);
    for (size_t i = 0; i < children_.size();) {
      auto& c = child(children_[i]);
      if (c.doc() < target && c.seek(target) == DOC_END) {
        children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    if (!refill()) {
      doc_ = DOC_END;
      return DOC_END;
    }
    return advance();
  }

  SeekExactResult seek_exact(DocId target) override {
    if (target >= DOC_END) return {false, DOC_END};
    if (target - window_start_ < UNION_WINDOW) {
      const DocId d = seek(target);
      return {d == target, d};
    }
    if (children_.empty()) return {false, DOC_END};
    DocId lowest = DOC_END;
    for (Child& c : children_) {
      const SeekExactResult r = child(c).seek_exact(target);
      if (r.found) {
        seek(target);
        return {true, target};
      }
      lowest = std::min(lowest, r.doc);
    }
    // Only the children moved; the caller seeks at or beyond `lowest` next.
    return {false, lowest};
  }

  DocId doc() const override { return doc_; }
  Score score() override { return score_; }

  uint32_t size_hint() const override {
    if (num_docs_ == 0) return 0;
    const double n = num_docs_;
    double p = 1.0;
    for (const Child& c : children_) p *= (static_cast<double>(child(c).size_hint()) / n) * -0.8 + 1.0;
    return static_cast<uint32_t>(std::min(std::round((1.0 - p) * n), n));
  }
  uint64_t cost() const override {
    uint64_t sum = 0;
    for (const Child& c : children_) sum += child(c).cost();
    return sum;
  }

  uint32_t count_including_deleted() override {
    if (doc_ == DOC_END) return 0;
    uint32_t n = 1;
    for (size_t w = cursor_; w < kWords; ++w) n += static_cast<uint32_t>(std::popcount(bits_[w]));
    bits_.fill(0);
    while (refill()) {
      for (uint64_t& w : bits_) {
        n += static_cast<uint32_t>(std::popcount(w));
        w = 0;
      }
    }
    cursor_ = kWords;
    doc_ = DOC_END;
    return n;
  }

 private:
  static constexpr size_t kWords = UNION_WINDOW / 64;

  Combiner& slot(uint32_t delta) {
    if constexpr (std::is_empty_v<Combiner>) {
      return shared_;
    } else {
      return slots_[delta];
    }
  }

  // Skips a word of the window: its bits and the slots behind them.
  void drop_word(size_t word) {
    for (uint64_t w = bits_[word]; w != 0; w &= w - 1) {
      slot(64 * static_cast<uint32_t>(word) + static_cast<uint32_t>(std::countr_zero(w))).clear();
    }
    bits_[word] = 0;
  }

  // Loads the window starting at the smallest child document; false when no child is left.
  bool refill() {
    if (children_.empty()) return false;
    DocId start = DOC_END;
    for (const Child& c : children_) start = std::min(start, child(c).doc());
    cursor_ = 0;
    window_start_ = start;
    doc_ = start;
    const DocId end = start + UNION_WINDOW;
    for (size_t i = 0; i < children_.size();) {
      auto& c = child(children_[i]);
      DocId d = c.doc();
      while (d < end) {
        const uint32_t delta = d - start;
        bits_[delta / 64] |= uint64_t{1} << (delta % 64);
        slot(delta).update(c);
        d = c.advance();
      }
      if (d == DOC_END) {
        children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    return true;
  }

  std::vector<Child> children_;
  std::array<uint64_t, kWords> bits_{};
  std::unique_ptr<Combiner[]> slots_;
  [[no_unique_address]] Combiner shared_{};
  size_t cursor_ = kWords;
  DocId window_start_ = 0;
  DocId doc_ = 0;
  Score score_ = 0.0f;
  uint32_t num_docs_;
};

}  // namespace teralith
