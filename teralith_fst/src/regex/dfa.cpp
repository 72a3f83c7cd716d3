/*
 * Expands a regex program into a DFA by subset construction. A DFA state is the ordered list of
 * Range and Match instructions that can be active at once; the cache maps each list to its state,
 * so equal lists share one. A work list holds the states whose 256 transitions are still to be
 * filled in. The sets, stack and byte buckets are members only so that their storage is reused
 * between steps.
 */
#include <array>
#include <map>

#include "regex/compile.hpp"
#include "regex/sparse.hpp"

namespace teralith::fst::regex {
namespace {

class DfaBuilder {
 public:
  explicit DfaBuilder(std::vector<Inst> insts) : insts_(std::move(insts)), cur_(insts_.size()), next_(insts_.size()) {
    states_.reserve(16);
  }

  std::expected<Dfa, Error> build() {
    add(cur_, 0);
    const uint32_t start = cached_state(cur_);
    std::vector<uint32_t> work = {start};
    // The start state is the first one made and so has index 0, which this single entry marks as
    // queued. This needs a program that reaches a Range or Match from instruction 0.
    std::vector<bool> queued(1, true);
    while (!work.empty()) {
      const uint32_t s = work.back();
      work.pop_back();
      // For each byte, the state's Range instructions that accept it, in list order:
      // one pass over the list instead of one per byte.
      for (auto& bucket : by_byte_) bucket.clear();
      for (uint32_t ip : states_[s].insts) {
        const Inst& inst = insts_[ip];
        if (inst.op != Inst::Op::Range) continue;
        // The counter is an int because a uint8_t would wrap at 255 and never pass a hi of 255. An
        // inverted range such as 1-0 adds nothing.
        for (int b = inst.lo; b <= inst.hi; ++b) by_byte_[static_cast<size_t>(b)].push_back(ip);
      }
      uint32_t ns = kNoState;
      for (int b = 0; b < 256; ++b) {
        // Neighbouring bytes usually fall in the same ranges and so lead to the same state.
        const auto& bucket = by_byte_[static_cast<size_t>(b)];
        // A state with just the range a-z computes a target three times: at byte 0, at 'a' and at
        // the byte after 'z'.
        if (b == 0 || bucket != by_byte_[static_cast<size_t>(b - 1)]) {
          next_.clear();
          // A Range that accepts its byte continues at the next instruction.
          for (uint32_t ip : bucket) add(next_, ip + 1);
          ns = cached_state(next_);
        }
        // states_ is indexed anew here because cached_state may have grown the vector and moved
        // its elements.
        states_[s].next[static_cast<size_t>(b)] = ns;
        if (ns != kNoState) {
          if (queued.size() <= ns) queued.resize(ns + 1, false);
          if (!queued[ns]) {
            queued[ns] = true;
            work.push_back(ns);
          }
        }
        // One byte adds at most one state, so the limit is never passed by more than one.
        if (states_.size() > kMaxDfaStates) return std::unexpected(Error::too_many_states(kMaxDfaStates));
      }
    }
    return Dfa{std::move(insts_), std::move(states_)};
  }

 private:
  // Adds `ip` and everything reachable from it through Jumps and Splits, depth first
  // with a Split's first branch before its second.
  void add(SparseSet& set, uint32_t ip) {
    stack_.clear();
    stack_.push_back(ip);
    while (!stack_.empty()) {
      uint32_t i = stack_.back();
      stack_.pop_back();
      // The contains test ends loops such as a repetition's Jump back to its Split.
      while (i < insts_.size() && !set.contains(i)) {
        set.insert(i);
        const Inst& inst = insts_[i];
        if (inst.op == Inst::Op::Jump) {
          i = inst.x;
        } else if (inst.op == Inst::Op::Split) {
          // The second branch waits on the stack while the first is followed to its end; this
          // fixes the instruction order, which is part of a state's identity.
          stack_.push_back(inst.y);
          i = inst.x;
        } else {
          break;
        }
      }
    }
  }

  uint32_t cached_state(const SparseSet& set) {
    std::vector<uint32_t> list;
    bool is_match = false;
    for (size_t i = 0; i < set.len(); ++i) {
      const uint32_t ip = set.at(i);
      const Inst& inst = insts_[ip];
      // Jumps and Splits are left out: they consume no byte and their targets are already in the
      // set, so sets that differ only in them become one state.
      if (inst.op == Inst::Op::Range) {
        list.push_back(ip);
      } else if (inst.op == Inst::Op::Match) {
        list.push_back(ip);
        is_match = true;
      }
    }
    // An empty list can neither match nor go on, so it becomes "no state" instead of a dead state
    // of its own.
    if (list.empty()) return kNoState;
    // Order counts: the lists [1, 3] and [3, 1] are two states. The match mark needs no place in
    // the key, as the Match instruction is in the list.
    if (auto it = cache_.find(list); it != cache_.end()) return it->second;
    const auto index = static_cast<uint32_t>(states_.size());
    DfaState state;
    state.insts = list;
    state.is_match = is_match;
    state.next.fill(kNoState);
    states_.push_back(std::move(state));
    cache_.emplace(std::move(list), index);
    return index;
  }

  std::vector<Inst> insts_;
  SparseSet cur_;
  SparseSet next_;
  std::vector<uint32_t> stack_;
  std::array<std::vector<uint32_t>, 256> by_byte_;
  std::vector<DfaState> states_;
  std::map<std::vector<uint32_t>, uint32_t> cache_;
};

}  // namespace

std::expected<Dfa, Error> build_dfa(std::vector<Inst> insts) { return DfaBuilder(std::move(insts)).build(); }

}  // namespace teralith::fst::regex
