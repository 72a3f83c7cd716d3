// Automaton: a state machine over bytes that filters the keys of an FST stream.
//
// A key is accepted when feeding its bytes one by one from `start` through `accept`
// ends in a state for which `is_match` holds. `may_match` lets a stream give up a whole
// branch: it must be false only for states from which no continuation can be accepted.
// States are 64-bit values whose meaning belongs to the implementation.
//
// Thread safety: implementations are immutable once built; any number of streams may
// use one automaton at once.

#pragma once

#include <cstdint>

namespace teralith::fst {

class Automaton {
 public:
  using State = uint64_t;

  virtual ~Automaton() = default;
  virtual State start() const = 0;
  virtual bool is_match(State state) const = 0;
  virtual bool may_match(State) const { return true; }
  virtual State accept(State state, uint8_t byte) const = 0;
};

// Accepts every key.
class MatchAllAutomaton final : public Automaton {
 public:
  State start() const override { return 0; }
  bool is_match(State) const override { return true; }
  State accept(State, uint8_t) const override { return 0; }
};

}  // namespace teralith::fst
