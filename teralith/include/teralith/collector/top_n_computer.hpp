// TopNComputer: keeps the best `top_n` (score, document) entries of a stream with a
// buffer of room 2 × top_n that is cut back with a linear-time selection when full, so
// collecting costs amortised constant time per entry and nothing is sorted until the end.
//
// Entry order, better first: higher score, then smaller document (DocId within a
// segment, DocAddress across segments); no two entries compare equal. A score that is
// not a number ranks below every number (and below -inf): the order must stay a strict
// weak order for the selection, or it could read outside the buffer.
//
// The threshold, once present, is the best score among the entries dropped by the last
// cut; entries not strictly above it are not taken.
//
// Thread safety: belongs to one thread.

#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

namespace teralith {

template <class Doc>
struct ScoredDoc {
  float score;
  Doc doc;
};

// Whether `a` ranks before `b`.
template <class Doc>
bool ranks_before(const ScoredDoc<Doc>& a, const ScoredDoc<Doc>& b) {
  const bool a_nan = std::isnan(a.score);
  const bool b_nan = std::isnan(b.score);
  if (a_nan != b_nan) return b_nan;
  if (!a_nan && a.score != b.score) return a.score > b.score;
  return a.doc < b.doc;
}

template <class Doc>
class TopNComputer {
 public:
  explicit TopNComputer(size_t top_n) : top_n_(top_n) { buffer_.reserve(room()); }

  void push(ScoredDoc<Doc> entry) {
    if (threshold_ && !(entry.score > *threshold_)) return;
    if (buffer_.size() == room()) threshold_ = truncate_top_n();
    buffer_.push_back(entry);
  }

  // Cuts the buffer back to its best top_n entries; the best score among those dropped.
  // REQUIRES: more than top_n entries.
  float truncate_top_n() {
    const auto nth = buffer_.begin() + static_cast<std::ptrdiff_t>(top_n_);
    std::nth_element(buffer_.begin(), nth, buffer_.end(), ranks_before<Doc>);
    const float threshold = nth->score;
    buffer_.resize(top_n_);
    return threshold;
  }

  // Cuts back when needed, without taking the threshold.
  void truncate_if_needed() {
    if (buffer_.size() > top_n_) truncate_top_n();
  }

  void set_threshold(float threshold) { threshold_ = threshold; }
  const std::optional<float>& threshold() const { return threshold_; }
  size_t top_n() const { return top_n_; }
  const std::vector<ScoredDoc<Doc>>& buffer() const { return buffer_; }
  std::vector<ScoredDoc<Doc>> into_buffer() && { return std::move(buffer_); }

 private:
  size_t room() const { return std::max<size_t>(2 * top_n_, 2); }

  std::vector<ScoredDoc<Doc>> buffer_;
  std::optional<float> threshold_;
  size_t top_n_;
};

}  // namespace teralith
