#pragma once

// Disjunction: the union that reports only documents matched by at least `minimum` of
// its children, which it keeps in a min-heap by current document.
//
// Thread safety: belongs to one thread.

#include <algorithm>
#include <vector>

#include "teralith/query/scorer.hpp"

namespace teralith {

template <class Combiner>
class Disjunction final : public Scorer {
 public:
  // Stands on its first document, or DOC_END. REQUIRES: minimum >= 1.
  Disjunction(std::vector<BoxedScorer> children, size_t minimum) : minimum_(minimum) {
    heap_.reserve(children.size());
    for (BoxedScorer& c : children) {
      const DocId d = c->doc();
      heap_.push_back({std::move(c), d});
    }
    std::make_heap(heap_.begin(), heap_.end(), later);
    if (heap_.size() >= minimum_) advance();
  }

  DocId advance() override {
    size_t matched = 0;
    while (!heap_.empty()) {
      std::pop_heap(heap_.begin(), heap_.end(), later);
      Entry& top = heap_.back();
      if (top.doc == DOC_END) {
        heap_.pop_back();
        continue;
      }
      if (top.doc != current_doc_) {
        if (matched >= minimum_) {
          std::push_heap(heap_.begin(), heap_.end(), later);
          current_score_ = combiner_.score();
          return current_doc_;
        }
        current_doc_ = top.doc;
        combiner_.clear();
        matched = 0;
      }
      combiner_.update(*top.scorer);
      top.doc = top.scorer->advance();
      std::push_heap(heap_.begin(), heap_.end(), later);
      ++matched;
    }
    if (matched < minimum_) current_doc_ = DOC_END;
    current_score_ = combiner_.score();
    return current_doc_;
  }

  DocId doc() const override { return current_doc_; }
  Score score() override { return current_score_; }
  uint32_t size_hint() const override {
    uint32_t best = 0;
    for (const Entry& e : heap_) best = std::max(best, e.scorer->size_hint());
    return best;
  }
  uint64_t cost() const override {
    uint64_t best = 0;
    for (const Entry& e : heap_) best = std::max(best, e.scorer->cost());
    return best;
  }

 private:
  struct Entry {
    BoxedScorer scorer;
    DocId doc;
  };
  // The heap's order: the smallest document on top.
  static bool later(const Entry& a, const Entry& b) { return a.doc > b.doc; }

  std::vector<Entry> heap_;
  size_t minimum_;
  Combiner combiner_{};
  DocId current_doc_ = DOC_END;
  Score current_score_ = 0.0f;
};

}  // namespace teralith
