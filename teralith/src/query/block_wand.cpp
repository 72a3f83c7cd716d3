#include "query/block_wand.hpp"

#include <algorithm>
#include <utility>

namespace teralith {
namespace {

struct Entry {
  TermScorer* scorer;
  float max_score;
  // The scorer's place in the caller's list: scores are added in this order, the order
  // in which the exhaustive union adds them, so that both give the same f32.
  uint32_t ord;
  DocId doc() const { return scorer->doc(); }
};

class BlockWand {
 public:
  BlockWand(std::vector<TermScorer>& scorers, Score threshold, PruningCallback callback)
      : threshold_(threshold), callback_(callback) {
    entries_.reserve(scorers.size());
    group_scores_.reserve(scorers.size());
    for (uint32_t i = 0; i < scorers.size(); ++i) entries_.push_back({&scorers[i], scorers[i].max_score(), i});
    sort_by_doc();
  }

  void run() {
    while (!entries_.empty()) {
      const auto pivot = find_pivot();
      if (!pivot) return;
      const auto [p, n, pivot_doc] = *pivot;
      if (group_block_max(n, pivot_doc) <= threshold_) {
        skip_ahead(n);
        continue;
      }
      if (!align(p, pivot_doc)) continue;
      score_group(n, pivot_doc);
      for (size_t i = 0; i < n; ++i) entries_[i].scorer->advance();
      remove_exhausted();
      sort_by_doc();
    }
  }

 private:
  struct Pivot {
    size_t index;
    size_t group_len;
    DocId doc;
  };

  // Stable insertion sort: the list is nearly sorted after each step, and this allocates
  // nothing (std::stable_sort takes a buffer on every call).
  void sort_by_doc() {
    for (size_t i = 1; i < entries_.size(); ++i) {
      for (size_t j = i; j > 0 && entries_[j].doc() < entries_[j - 1].doc(); --j) std::swap(entries_[j], entries_[j - 1]);
    }
  }

  std::optional<Pivot> find_pivot() const {
    float sum = 0.0f;
    for (size_t i = 0; i < entries_.size(); ++i) {
      sum += entries_[i].max_score;
      if (sum > threshold_) {
        const DocId doc = entries_[i].doc();
        if (doc == DOC_END) return std::nullopt;
        size_t n = i + 1;
        while (n < entries_.size() && entries_[n].doc() == doc) ++n;
        return Pivot{i, n, doc};
      }
    }
    return std::nullopt;
  }

  float group_block_max(size_t n, DocId pivot_doc) {
    float sum = -0.0f;
    for (size_t i = 0; i < n; ++i) {
      entries_[i].scorer->shallow_seek(pivot_doc);
      sum += entries_[i].scorer->block_max_score();
    }
    return sum;
  }

  // Moves the entry at `i` towards the end while the next one stands on a lower document.
  void restore_order(size_t i) {
    while (i + 1 < entries_.size() && entries_[i + 1].doc() < entries_[i].doc()) {
      std::swap(entries_[i], entries_[i + 1]);
      ++i;
    }
  }

  void remove_at(size_t i) {
    entries_[i] = entries_.back();
    entries_.pop_back();
  }

  void skip_ahead(size_t n) {
    size_t chosen = n - 1;
    float best = entries_[chosen].max_score;
    DocId target = entries_[chosen].scorer->last_doc_in_block();
    for (size_t i = n - 1; i-- > 0;) {
      target = std::min(target, entries_[i].scorer->last_doc_in_block());
      if (entries_[i].max_score > best) {
        chosen = i;
        best = entries_[i].max_score;
      }
    }
    if (target != DOC_END) ++target;
    for (size_t i = n; i < entries_.size(); ++i) target = std::min(target, entries_[i].doc());
    entries_[chosen].scorer->seek(target);
    restore_order(chosen);
  }

  // Seeks the entries before the pivot to it; false when one lands beyond (the list is
  // then back in order and the pivot must be found again).
  bool align(size_t p, DocId pivot_doc) {
    for (size_t i = p; i-- > 0;) {
      const DocId d = entries_[i].scorer->seek(pivot_doc);
      if (d == pivot_doc) continue;
      if (d == DOC_END) remove_at(i);
      if (i < entries_.size()) restore_order(i);
      return false;
    }
    return true;
  }

  void score_group(size_t n, DocId pivot_doc) {
    group_scores_.clear();
    for (size_t i = 0; i < n; ++i) group_scores_.emplace_back(entries_[i].ord, entries_[i].scorer->score());
    std::sort(group_scores_.begin(), group_scores_.end());
    float sum = -0.0f;
    for (const auto& [ord, s] : group_scores_) sum += s;
    if (sum > threshold_) threshold_ = callback_(pivot_doc, sum);
  }

  void remove_exhausted() {
    for (size_t i = 0; i < entries_.size();) {
      if (entries_[i].doc() == DOC_END) {
        remove_at(i);
      } else {
        ++i;
      }
    }
  }

  std::vector<Entry> entries_;
  std::vector<std::pair<uint32_t, float>> group_scores_;
  Score threshold_;
  PruningCallback callback_;
};

}  // namespace

void block_wand(std::vector<TermScorer> scorers, Score threshold, PruningCallback callback) {
  BlockWand(scorers, threshold, callback).run();
}

void block_wand_single(TermScorer& scorer, Score threshold, PruningCallback callback) {
  DocId c = scorer.doc();
  for (;;) {
    if (scorer.block_max_score() < threshold) {
      const DocId last = scorer.last_doc_in_block();
      if (last == DOC_END) return;
      c = last + 1;
      scorer.shallow_seek(c);
      continue;
    }
    for (DocId d = scorer.seek(c);; d = scorer.advance()) {
      if (d == DOC_END) return;
      const Score s = scorer.score();
      if (s > threshold) threshold = callback(d, s);
      if (d == scorer.last_doc_in_block()) {
        c = d + 1;
        scorer.shallow_seek(c);
        break;
      }
    }
  }
}

}  // namespace teralith
