#include "teralith_fst/stream.hpp"
#include "teralith_common/try.hpp"

#include <algorithm>

#include "teralith_common/compare_bytes.hpp"

namespace teralith::fst {
namespace {

std::shared_ptr<const Automaton> match_all() {
  static const auto all = std::make_shared<const MatchAllAutomaton>();
  return all;
}

}  // namespace

bool Bound::exceeded_by(std::span<const uint8_t> key) const {
  const auto cmp = common::compare_bytes(key, key_);
  switch (kind_) {
    case Kind::Unbounded: return false;
    case Kind::Included: return cmp > 0;
    case Kind::Excluded: return cmp >= 0;
  }
  return false;
}

FstStream::FstStream(Fst fst, std::shared_ptr<const Automaton> automaton, Bound upper)
    : fst_(std::move(fst)), automaton_(automaton ? std::move(automaton) : match_all()), upper_(std::move(upper)) {
  key_.reserve(128);
}

Result<FstStream> FstStream::open(Fst fst, std::shared_ptr<const Automaton> automaton, Bound lower, Bound upper) {
  FstStream s(std::move(fst), std::move(automaton), std::move(upper));
  const Automaton& aut = *s.automaton_;
  const bool lower_admits_empty =
      lower.is_unbounded() || (lower.kind() == Bound::Kind::Included && lower.key().empty());
  const bool upper_admits_empty = !(s.upper_.kind() == Bound::Kind::Excluded && s.upper_.key().empty());
  if (lower_admits_empty && upper_admits_empty && aut.is_match(aut.start())) {
    s.empty_output_ = FW_TRY(s.fst_.empty_final_output());
  }
  FW_TRY(s.seek_lower(lower));
  return s;
}

Result<void> FstStream::seek_lower(const Bound& lower) {
  const Automaton& aut = *automaton_;
  auto root = FW_TRY(fst_.root_node());
  if (lower.is_unbounded() || lower.key().empty()) {
    stack_.push_back(frame_for(root, 0, aut.start()));
    return {};
  }
  FstNode node = root;
  uint64_t out = 0;
  Automaton::State state = aut.start();
  for (uint8_t b : lower.key()) {
    const auto i = node.transition_for(b);
    if (!i) {
      // The path breaks off here: continue from the first transition above b.
      size_t next = 0;
      while (next < node.len() && node.input_at(next) <= b) ++next;
      stack_.push_back(Frame{node, next, next == node.len(), out, state});
      return {};
    }
    const FstTransition t = node.transition_at(*i);
    stack_.push_back(Frame{node, *i + 1, *i + 1 == node.len(), out, state});
    key_.push_back(b);
    out += t.out;
    state = aut.accept(state, b);
    node = FW_TRY(fst_.node_at(t.addr));
  }
  // The whole bound is a path; the top frame is its last node's parent.
  if (lower.kind() == Bound::Kind::Included) {
    Frame& parent = stack_.back();
    parent.trans -= 1;
    parent.done = false;
    key_.pop_back();
  } else {
    stack_.push_back(frame_for(node, out, state));
  }
  return {};
}

Result<std::optional<StreamItem>> FstStream::next() {
  if (empty_output_) {
    const uint64_t out = *empty_output_;
    empty_output_.reset();
    return StreamItem{{}, out};
  }
  const Automaton& aut = *automaton_;
  while (!stack_.empty()) {
    Frame frame = stack_.back();
    stack_.pop_back();
    if (frame.done || !aut.may_match(frame.state)) {
      // Every frame but the bottom (the root's) added one byte to the key.
      if (!stack_.empty() && !key_.empty()) key_.pop_back();
      continue;
    }
    const FstTransition t = frame.node.transition_at(frame.trans);
    auto target = fst_.node_at(t.addr);
    if (!target) {
      stack_.clear();
      return std::unexpected(target.error());
    }
    const Automaton::State next_state = aut.accept(frame.state, t.inp);
    const uint64_t out = frame.out + t.out;
    key_.push_back(t.inp);
    frame.trans += 1;
    frame.done = frame.trans == frame.node.len();
    stack_.push_back(frame);
    stack_.push_back(frame_for(*target, out, next_state));
    if (upper_.exceeded_by(key_)) {
      // Keys only grow from here, so nothing later is in range.
      stack_.clear();
      return std::optional<StreamItem>{};
    }
    if (target->is_final() && aut.is_match(next_state)) {
      return StreamItem{key_, out + target->final_output()};
    }
  }
  return std::optional<StreamItem>{};
}

}  // namespace teralith::fst
