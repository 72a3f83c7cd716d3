// Building a Levenshtein automaton in two layers.
//
// 1. Over characters: the classic non-deterministic automaton whose positions are
//    (characters of the text matched, edits spent), plus, with transpositions, a waiting
//    position after the first character of a swapped pair. Subset construction turns it
//    into a deterministic automaton. Only the characters of the text near a state's
//    positions can move it differently from "any other character", so each state has
//    those characters and one more as its alphabet.
// 2. Over bytes: each character state becomes a node whose edges spell the UTF-8 bytes
//    of the text's characters; every other well-formed character takes the node's
//    "other" path, which counts continuation bytes without naming them.

#include "query/levenshtein_automaton.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "utf8/utf8.hpp"

namespace teralith::query {

namespace {

constexpr char32_t kOtherChar = 0xFFFFFFFF;

// One position of the non-deterministic automaton. `swapped`: the second character of a
// swapped pair has been read and the first is awaited.
struct Position {
  uint32_t matched;
  uint8_t edits;
  bool swapped;
  auto operator<=>(const Position&) const = default;
};

// A state of the character automaton: a sorted set of positions, or the sink of the
// prefix form (`done`), which accepts every continuation.
struct CharState {
  std::vector<Position> positions;
  bool done = false;
  bool operator==(const CharState&) const = default;
  // Spelled out: libc++ 16 has no three-way comparison of vectors. The state map needs
  // only this order (positions first, as a defaulted comparison would take them).
  bool operator<(const CharState& o) const {
    if (positions != o.positions) return positions < o.positions;
    return done < o.done;
  }
  bool empty() const { return !done && positions.empty(); }
};

class CharAutomaton {
 public:
  CharAutomaton(std::u32string text, uint8_t distance, bool transpositions, bool prefix)
      : text_(std::move(text)), d_(distance), transpositions_(transpositions), prefix_(prefix) {}

  CharState start() const { return finish({Position{0, 0, false}}); }

  CharState step(const CharState& state, char32_t c) const {
    if (state.done) return state;
    std::vector<Position> next;
    const uint32_t n = static_cast<uint32_t>(text_.size());
    for (const Position& p : state.positions) {
      if (p.swapped) {
        if (text_[p.matched] == c) next.push_back({p.matched + 2, p.edits, false});
        continue;
      }
      if (p.matched < n && text_[p.matched] == c) next.push_back({p.matched + 1, p.edits, false});
      if (p.edits == d_) continue;
      const auto e = static_cast<uint8_t>(p.edits + 1);
      next.push_back({p.matched, e, false});  // c inserted
      if (p.matched < n) next.push_back({p.matched + 1, e, false});  // replaced
      if (transpositions_ && p.matched + 1 < n && text_[p.matched + 1] == c) {
        next.push_back({p.matched, e, true});
      }
    }
    return finish(std::move(next));
  }

  // The characters on which `step` can go elsewhere than on any other character: those
  // its positions compare with. Fewer than the text's alphabet, which keeps building
  // linear in the text's length even when the text has many distinct characters.
  std::u32string distinct_chars(const CharState& state) const {
    std::u32string out;
    for (const Position& p : state.positions) {
      for (uint32_t i = p.matched; i < text_.size() && i <= p.matched + 1u; ++i) out.push_back(text_[i]);
    }
    std::ranges::sort(out);
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  bool accepting(const CharState& state) const {
    if (state.done) return true;
    return std::ranges::any_of(state.positions, [&](const Position& p) {
      return !p.swapped && p.matched == text_.size();
    });
  }

 private:
  // Adds the deletions of text characters, drops positions another makes redundant (the
  // same place with fewer edits), and turns a finished match into the sink of the prefix
  // form.
  CharState finish(std::vector<Position> positions) const {
    const uint32_t n = static_cast<uint32_t>(text_.size());
    for (size_t i = 0; i < positions.size(); ++i) {
      const Position p = positions[i];
      if (!p.swapped && p.matched < n && p.edits < d_) {
        positions.push_back({p.matched + 1, static_cast<uint8_t>(p.edits + 1), false});
      }
    }
    // Grouped by place, fewest edits first: only the first of each place is kept.
    std::ranges::sort(positions, [](const Position& a, const Position& b) {
      return std::tie(a.matched, a.swapped, a.edits) < std::tie(b.matched, b.swapped, b.edits);
    });
    std::vector<Position> kept;
    for (const Position& p : positions) {
      const bool same_place_fewer_edits =
          !kept.empty() && kept.back().matched == p.matched && kept.back().swapped == p.swapped;
      if (!same_place_fewer_edits) kept.push_back(p);
    }
    CharState state{std::move(kept), false};
    if (prefix_ && accepting(state)) return CharState{{}, true};
    return state;
  }

  std::u32string text_;
  uint8_t d_;
  bool transpositions_;
  bool prefix_;
};

std::u32string code_points(std::string_view text) {
  const std::string valid = utf8::to_lossy(text);
  std::u32string out;
  for (size_t i = 0; i < valid.size();) {
    const utf8::Decoded d = utf8::decode(valid, i);
    out.push_back(d.code_point);
    i += d.length;
  }
  return out;
}

}  // namespace

bool LevenshteinDfa::is_match(State state) const {
  return (state & 3) == 0 && nodes_[state >> 2].accepting;
}

fst::Automaton::State LevenshteinDfa::accept(State state, uint8_t byte) const {
  const auto node = static_cast<uint32_t>(state >> 2);
  const auto skipping = static_cast<unsigned>(state & 3);
  if (node == 0) return 0;
  if (skipping > 0) return utf8::is_continuation(byte) ? skip_to(node, skipping - 1) : 0;
  const Node& n = nodes_[node];
  for (const auto& [b, target] : n.edges) {
    if (b == byte) return skip_to(target, 0);
  }
  if (n.pending > 0) return utf8::is_continuation(byte) ? skip_to(n.other, n.pending - 1u) : 0;
  // The continuation bytes of the character this byte begins are skipped; a byte that
  // begins none of well-formed UTF-8 matches nothing.
  const size_t length = utf8::sequence_length(byte);
  return length == 0 ? 0 : skip_to(n.other, static_cast<unsigned>(length - 1));
}

LevenshteinAutomatonBuilder::LevenshteinAutomatonBuilder(uint8_t distance, bool transposition_cost_one)
    : distance_(distance), transposition_cost_one_(transposition_cost_one) {
  assert(distance <= 2);
}

LevenshteinDfa LevenshteinAutomatonBuilder::build(std::string_view text, bool prefix) const {
  const std::u32string chars = code_points(text);
  const CharAutomaton automaton(chars, distance_, transposition_cost_one_, prefix);

  LevenshteinDfa dfa;
  dfa.nodes_.emplace_back();  // the dead node
  std::map<CharState, uint32_t> ids;
  std::deque<std::pair<uint32_t, CharState>> queue;
  auto intern = [&](CharState state) -> uint32_t {
    if (state.empty()) return 0;
    if (auto it = ids.find(state); it != ids.end()) return it->second;
    const auto id = static_cast<uint32_t>(dfa.nodes_.size());
    dfa.nodes_.push_back({automaton.accepting(state), 0, 0, {}});
    ids.emplace(state, id);
    queue.emplace_back(id, std::move(state));
    return id;
  };
  auto edge = [&](uint32_t from, uint8_t byte) -> uint32_t* {
    for (auto& [b, target] : dfa.nodes_[from].edges) {
      if (b == byte) return &target;
    }
    return nullptr;
  };

  dfa.start_ = intern(automaton.start());
  while (!queue.empty()) {
    auto [id, state] = std::move(queue.front());
    queue.pop_front();
    const uint32_t other = intern(automaton.step(state, kOtherChar));
    dfa.nodes_[id].other = other;
    for (char32_t c : automaton.distinct_chars(state)) {
      const uint32_t target = intern(automaton.step(state, c));
      if (target == other) continue;  // the default path already leads there
      std::string bytes;
      utf8::append(bytes, c);
      uint32_t at = id;
      for (size_t j = 0; j + 1 < bytes.size(); ++j) {
        const auto b = static_cast<uint8_t>(bytes[j]);
        if (uint32_t* existing = edge(at, b)) {
          at = *existing;
          continue;
        }
        const auto inner = static_cast<uint32_t>(dfa.nodes_.size());
        dfa.nodes_.push_back({false, static_cast<uint8_t>(bytes.size() - 1 - j), other, {}});
        dfa.nodes_[at].edges.emplace_back(b, inner);
        at = inner;
      }
      dfa.nodes_[at].edges.emplace_back(static_cast<uint8_t>(bytes.back()), target);
    }
  }
  for (auto& node : dfa.nodes_) std::ranges::sort(node.edges);
  return dfa;
}

const LevenshteinAutomatonBuilder& levenshtein_builder(uint8_t distance, bool transposition_cost_one) {
  assert(distance <= 2);
  // Never destroyed: a search on another thread may still use them while the process exits.
  static const auto* builders = new std::array<LevenshteinAutomatonBuilder, 6>{
      LevenshteinAutomatonBuilder(0, false), LevenshteinAutomatonBuilder(0, true),
      LevenshteinAutomatonBuilder(1, false), LevenshteinAutomatonBuilder(1, true),
      LevenshteinAutomatonBuilder(2, false), LevenshteinAutomatonBuilder(2, true),
  };
  return (*builders)[distance * 2u + (transposition_cost_one ? 1u : 0u)];
}

}  // namespace teralith::query
