#pragma once

// Intersection (AND): the documents every child matches, scores added. It leads with its
// cheapest child (`left`) and checks the others with seek_exact, which lets a union or a
// postings list answer that a target is absent and name the next candidate without
// settling on it. The two cheapest children are held in place when they are term
// scorers (or postings, for phrases), so that their steps run without indirect calls.
//
// Thread safety: belongs to one thread.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "heldbytes/panic.hpp"
#include "query/child.hpp"
#include "teralith/query/scorer.hpp"

namespace teralith {

template <class Lead, class Other>
class Intersection final : public Scorer {
 public:
  // REQUIRES: the children are sorted by cost and stand on a common document (or DOC_END).
  Intersection(Lead left, Lead right, std::vector<Other> others, uint32_t num_docs)
      : left_(std::move(left)), right_(std::move(right)), others_(std::move(others)), num_docs_(num_docs) {}

  // Sorts the doc sets by cost (stably) and aligns them on their first common document,
  // which may be DOC_END. REQUIRES: at least two (stops the program otherwise).
  static Intersection from_list(std::vector<Lead> list, uint32_t num_docs)
    requires std::is_same_v<Lead, Other>
  {
    if (list.size() < 2) heldbytes::panic("assertion failed: num_docsets >= 2");
    sort_by_cost(list);
    align_list(list);
    std::vector<Other> others;
    for (size_t i = 2; i < list.size(); ++i) others.push_back(std::move(list[i]));
    return Intersection(std::move(list[0]), std::move(list[1]), std::move(others), num_docs);
  }

  DocId advance() override {
    DocId candidate = child(left_).doc() + 1;
    for (;;) {
      if (candidate >= DOC_END) {
        child(left_).seek(DOC_END);
        return DOC_END;
      }
      candidate = child(left_).seek(candidate);
      const DocId miss = first_miss(candidate);
      if (miss == candidate) return candidate;
      candidate = miss;
    }
  }

  DocId seek(DocId target) override {
    child(left_).seek(target);
    return align();
  }

  SeekExactResult seek_exact(DocId target) override {
    if (target >= DOC_END) return {false, target};
    for (size_t i = 0; i < size(); ++i) {
      const SeekExactResult r = member(i).seek_exact(target);
      if (!r.found) return r;
    }
    return {true, target};
  }

  DocId doc() const override { return child(left_).doc(); }
  uint64_t cost() const override { return child(left_).cost(); }

  uint32_t size_hint() const override {
    if (num_docs_ == 0) return 0;
    const double n = num_docs_;
    double estimate = child(left_).size_hint();
    double lowest = estimate;
    double factor = 1.3;
    for (size_t i = 1; i < size(); ++i) {
      const double h = member(i).size_hint();
      factor = std::max(factor + (-0.1), 1.0);
      estimate = estimate * (factor * (h / n));
      lowest = std::min(lowest, h);
    }
    return static_cast<uint32_t>(std::min(std::round(estimate), lowest));
  }

  Score score() override {
    if constexpr (requires { child(left_).score(); }) {
      float rest = -0.0f;
      for (Other& o : others_) rest += child(o).score();
      return (child(left_).score() + child(right_).score()) + rest;
    } else {
      return 1.0f;  // postings carry no score; phrase scorers score themselves
    }
  }

  // The children, for the phrase scorer, which reads their positions.
  Lead& left() { return left_; }
  Lead& right() { return right_; }
  std::vector<Other>& others() { return others_; }

  template <class T>
  static void sort_by_cost(std::vector<T>& list) {
    std::stable_sort(list.begin(), list.end(), [](const T& a, const T& b) { return child(a).cost() < child(b).cost(); });
  }

  // Seeks every doc set to the largest current document until all agree.
  template <class T>
  static DocId align_list(std::vector<T>& list) {
    return align_all(list.size(), [&](size_t i) -> DocSet& { return child(list[i]); });
  }

 private:
  size_t size() const { return 2 + others_.size(); }
  DocSet& member(size_t i) {
    if (i == 0) return child(left_);
    if (i == 1) return child(right_);
    return child(others_[i - 2]);
  }
  const DocSet& member(size_t i) const {
    if (i == 0) return child(left_);
    if (i == 1) return child(right_);
    return child(others_[i - 2]);
  }

  // The candidate when every child after `left` holds it, else the first lower bound.
  DocId first_miss(DocId candidate) {
    const SeekExactResult r = child(right_).seek_exact(candidate);
    if (!r.found) return r.doc;
    for (Other& o : others_) {
      const SeekExactResult ro = child(o).seek_exact(candidate);
      if (!ro.found) return ro.doc;
    }
    return candidate;
  }

  DocId align() {
    return align_all(size(), [this](size_t i) -> DocSet& { return member(i); });
  }

  template <class Member>
  static DocId align_all(size_t count, Member member) {
    DocId candidate = 0;
    for (size_t i = 0; i < count; ++i) candidate = std::max(candidate, member(i).doc());
    for (size_t i = 0; i < count;) {
      const DocId d = member(i).seek(candidate);
      if (d > candidate) {
        candidate = d;
        i = 0;
      } else {
        ++i;
      }
    }
    return candidate;
  }

  Lead left_;
  Lead right_;
  std::vector<Other> others_;
  uint32_t num_docs_;
};

// The intersection of clause scorers: nothing matches (EmptyScorer) when they share no
// document; one scorer is returned unchanged; term scorers leading are held in place.
BoxedScorer intersect_scorers(std::vector<BoxedScorer> scorers, uint32_t num_docs);

}  // namespace teralith
