// Levenshtein automata: deterministic automata over the bytes of UTF-8 keys that accept
// the strings within a small edit distance of a text (or, in the prefix form, the strings
// that begin with such a string). Fuzzy term queries run them over the term dictionary.
//
// Edits count code points, not bytes: inserting, deleting or replacing one character is
// one edit, and with `transposition_cost_one` so is swapping two neighbouring characters
// (the restricted form: a swapped pair is not edited again). Keys that are not
// well-formed UTF-8 are never accepted.
//
// States: 0 is the dead state, from which nothing is accepted now or later; every other
// state can still reach acceptance.
//
// Thread safety: builders and automata are immutable once made; any number of threads
// and streams may use one at once.

#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "teralith_fst/automaton.hpp"

namespace teralith::query {

class LevenshteinDfa final : public fst::Automaton {
 public:
  State start() const override { return State{start_} << 2; }
  bool is_match(State state) const override;
  bool may_match(State state) const override { return state != 0; }
  State accept(State state, uint8_t byte) const override;

  // Nodes of the byte-level graph, the dead node included (for tests and limits).
  size_t node_count() const { return nodes_.size(); }

 private:
  friend class LevenshteinAutomatonBuilder;

  // A node sits either on a character boundary or inside the UTF-8 bytes of a character
  // of the text (`pending` continuation bytes still to come). Bytes without an edge take
  // the path of "any other character" to `other`.
  struct Node {
    bool accepting = false;
    uint8_t pending = 0;
    uint32_t other = 0;
    std::vector<std::pair<uint8_t, uint32_t>> edges;  // sorted by byte
  };

  // A state is a node number shifted left by 2, plus the number (0 to 3) of continuation
  // bytes still to skip before reaching that node: inside a character the text does not
  // hold, only the byte count matters.
  static State skip_to(uint32_t node, unsigned continuation_bytes) {
    return node == 0 ? 0 : (State{node} << 2) | continuation_bytes;
  }

  std::vector<Node> nodes_;  // nodes_[0] is the dead node
  uint32_t start_ = 0;
};

class LevenshteinAutomatonBuilder {
 public:
  // REQUIRES: distance <= 2 (the automaton grows quickly with the distance).
  LevenshteinAutomatonBuilder(uint8_t distance, bool transposition_cost_one);

  // The strings within the distance of `text`.
  LevenshteinDfa build_dfa(std::string_view text) const { return build(text, false); }
  // The strings that begin with a string within the distance of `text`.
  LevenshteinDfa build_prefix_dfa(std::string_view text) const { return build(text, true); }

  uint8_t distance() const { return distance_; }
  bool transposition_cost_one() const { return transposition_cost_one_; }

 private:
  LevenshteinDfa build(std::string_view text, bool prefix) const;

  uint8_t distance_;
  bool transposition_cost_one_;
};

// The process-wide builder for a distance (0 to 2) and transposition flag, made on first use.
const LevenshteinAutomatonBuilder& levenshtein_builder(uint8_t distance, bool transposition_cost_one);

}  // namespace teralith::query
