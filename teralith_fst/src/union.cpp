/*
 * Merges several key streams into one, giving each key once with the outputs of the streams that
 * hold it. The heap has at most one slot per stream, its next unread item, so the merge relies on
 * each stream yielding its keys in increasing order. The slot in current_ stays out of the heap,
 * and its stream is advanced only at the following call.
 */
#include "teralith_fst/union.hpp"
#include "teralith_common/try.hpp"

#include <algorithm>

#include "teralith_common/compare_bytes.hpp"

namespace teralith::fst {
namespace {

struct SlotAfter {
  // std::*_heap keep the largest element on top; ordering by "comes after" puts the
  // smallest (key, output) there instead.
  template <class S>
  bool operator()(const S& a, const S& b) const {
    const auto cmp = common::compare_bytes(a.key, b.key);
    if (cmp != 0) return cmp > 0;
    // Streams 0 and 1 standing at (a, 7) and (a, 3) therefore give outputs {1, 3}, {0, 7}: by
    // output, not by stream index.
    return a.output > b.output;
  }
};

}  // namespace

void Union::push(Slot slot) {
  heap_.push_back(std::move(slot));
  std::push_heap(heap_.begin(), heap_.end(), SlotAfter{});
}

Union::Slot Union::pop() {
  // pop_heap moves the top slot to the back, so it must run before back() is read.
  std::pop_heap(heap_.begin(), heap_.end(), SlotAfter{});
  Slot s = std::move(heap_.back());
  heap_.pop_back();
  return s;
}

Result<void> Union::refill(Slot slot) {
  auto item = FW_TRY(streams_[slot.index]->next());
  // The slot of an exhausted stream is dropped here, so that stream is not asked again.
  if (!item) return {};
  slot.key.assign((item)->key.begin(), (item)->key.end());
  slot.output = (item)->output;
  push(std::move(slot));
  return {};
}

Result<std::optional<UnionItem>> Union::next() {
  if (current_) {
    Slot slot = std::move(*current_);
    current_.reset();
    FW_TRY(refill(std::move(slot)));
  }
  if (heap_.empty()) return std::optional<UnionItem>{};
  Slot first = pop();
  outs_.clear();
  outs_.push_back({first.index, first.output});
  while (!heap_.empty() && heap_.front().key == first.key) {
    Slot same = pop();
    outs_.push_back({same.index, same.output});
    FW_TRY(refill(std::move(same)));
  }
  current_ = std::move(first);
  return UnionItem{current_->key, outs_};
}

Result<Union> UnionBuilder::build() && {
  Union u;
  u.streams_ = std::move(streams_);
  for (size_t i = 0; i < u.streams_.size(); ++i) {
    Union::Slot slot{i, {}, 0};
    slot.key.reserve(64);
    FW_TRY(u.refill(std::move(slot)));
  }
  return u;
}

}  // namespace teralith::fst
