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
    : fst_(std::move(fst)),
      automaton_(automaton ? std::move(automaton) : match_all()),
      match_all_(automaton_.get() == match_all().get()),
      upper_(std::move(upper)) {
  key_.reserve(128);
  stack_.reserve(64);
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

std::optional<FstStream::UpperCmp> FstStream::upper_after(UpperCmp before, size_t depth, uint8_t byte) const {
  if (before == UpperCmp::Below) return UpperCmp::Below;
  const std::vector<uint8_t>& bound = upper_.key();
  // The key so far equals the bound's first `depth` bytes.
  if (depth >= bound.size() || byte > bound[depth]) return std::nullopt;
  if (byte < bound[depth]) return UpperCmp::Below;
  if (depth + 1 == bound.size() && upper_.kind() == Bound::Kind::Excluded) return std::nullopt;
  return UpperCmp::EqualPrefix;
}

Result<void> FstStream::seek_lower(const Bound& lower) {
  const Automaton& aut = *automaton_;
  auto root = FW_TRY(fst_.root_node());
  if (lower.is_unbounded() || lower.key().empty()) {
    stack_.push_back(Frame{root, 0, 0, aut.start(), upper_at_root()});
    return {};
  }
  FstNode node = root;
  uint64_t out = 0;
  Automaton::State state = aut.start();
  UpperCmp upper = upper_at_root();
  for (uint8_t b : lower.key()) {
    const auto i = node.transition_for(b);
    if (!i) {
      // The path breaks off here: continue from the first transition above b.
      size_t next = 0;
      while (next < node.len() && node.input_at(next) <= b) ++next;
      stack_.push_back(Frame{node, next, out, state, upper});
      return {};
    }
    const FstTransition t = node.transition_at(*i);
    stack_.push_back(Frame{node, *i + 1, out, state, upper});
    const auto below = upper_after(upper, key_.size(), b);
    key_.push_back(b);
    if (!below) {
      // The lower bound lies above the upper one: nothing is in range.
      stack_.clear();
      return {};
    }
    upper = *below;
    out += t.out;
    state = aut.accept(state, b);
    node = FW_TRY(fst_.node_at(t.addr));
  }
  // The whole bound is a path; the top frame is its last node's parent.
  if (lower.kind() == Bound::Kind::Included) {
    stack_.back().trans -= 1;
    key_.pop_back();
  } else {
    stack_.push_back(Frame{node, 0, out, state, upper});
  }
  return {};
}

// Works on the top frame in place and decodes each node once, straight onto the stack;
// without an automaton no state is computed at all.
Result<std::optional<StreamItem>> FstStream::next() {
  if (empty_output_) {
    const uint64_t out = *empty_output_;
    empty_output_.reset();
    return StreamItem{{}, out};
  }
  const Automaton& aut = *automaton_;
  const uint64_t version = fst_.meta().version;
  const std::span<const uint8_t> data = fst_.data();
  while (!stack_.empty()) {
    Frame& frame = stack_.back();
    if (frame.trans >= frame.node.len() || (!match_all_ && !aut.may_match(frame.state))) {
      stack_.pop_back();
      // Every frame but the bottom (the root's) added one byte to the key.
      if (!stack_.empty() && !key_.empty()) key_.pop_back();
      continue;
    }
    const FstTransition t = frame.node.transition_at(frame.trans++);
    const auto upper = upper_after(frame.upper, key_.size(), t.inp);
    if (!upper) {
      // Keys only grow from here, so nothing later is in range.
      stack_.clear();
      return std::optional<StreamItem>{};
    }
    auto target = FstNode::decode(version, t.addr, data);
    if (!target) {
      stack_.clear();
      return std::unexpected(raw::Error::corrupt(t.addr));
    }
    const Automaton::State state = match_all_ ? 0 : aut.accept(frame.state, t.inp);
    const uint64_t out = frame.out + t.out;
    key_.push_back(t.inp);
    // `frame` is not used past this point: the push may move the stack.
    const Frame& child = stack_.emplace_back(Frame{*target, 0, out, state, *upper});
    if (child.node.is_final() && (match_all_ || aut.is_match(state))) {
      return StreamItem{key_, out + child.node.final_output()};
    }
  }
  return std::optional<StreamItem>{};
}

}  // namespace teralith::fst
