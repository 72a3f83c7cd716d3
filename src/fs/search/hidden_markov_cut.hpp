// The segmenter's step for text its dictionary does not cover: every character is labelled
// as a word's beginning, middle or end, or as a word of its own, by the most probable path
// under the model's start, transition and emission weights, and words end at the characters
// labelled end or single.
//
// The weights are copied out of the library's model into flat tables: one emission lookup
// per character of the Basic Multilingual Plane is an index into a direct table and a row of
// a dense one, where the model searches a hash map per state. The path and its sums are
// those of the library's search, in the same order of additions, so the words come out the
// same.
//
// Thread safety: read-only once made; `cut` keeps its work in the caller's `Scratch`.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "cppjieba/Unicode.hpp"

namespace cppjieba {
struct HMMModel;
}

namespace fw::fs::search {

class HiddenMarkovCut {
 public:
  static constexpr size_t kStates = 4;  // beginning, end, middle, single, in the model's order
  using Weights = std::array<double, kStates>;

  // The buffers one thread's cuts share.
  struct Scratch {
    std::vector<uint8_t> path;
  };

  explicit HiddenMarkovCut(const cppjieba::HMMModel& model);

  // Appends the words of [begin, end): runs of ASCII letters (then digits) or of digits
  // (then '.') and other ASCII characters alone, each as one word, and the rest as the path
  // labels them.
  void cut(cppjieba::RuneStrArray::const_iterator begin, cppjieba::RuneStrArray::const_iterator end,
           std::vector<cppjieba::WordRange>& out, Scratch& scratch) const;

 private:
  void label_run(cppjieba::RuneStrArray::const_iterator begin, cppjieba::RuneStrArray::const_iterator end,
                 std::vector<cppjieba::WordRange>& out, Scratch& scratch) const;
  template <bool kStandard>
  void label(cppjieba::RuneStrArray::const_iterator begin, cppjieba::RuneStrArray::const_iterator end,
             std::vector<cppjieba::WordRange>& out, Scratch& scratch) const;
  const Weights& emission(uint32_t rune) const;
  const Weights& emission_apart(uint32_t rune) const;

  Weights start_{};
  std::array<Weights, kStates> transition_{};  // [from][to]
  // The states each state may follow in the standard model, in the model's order. When no
  // weight is above 0, as none is in a model of logarithms of probabilities, a step whose
  // transition weighs the least weight (-3.14e100) sums to the least weight or below, which
  // never beats the least weight each state's search starts from: leaving such steps out
  // changes no path. So with a model whose steps are those (standard_), the search tries
  // two states before each, not four, and knows which while it is compiled.
  static constexpr std::array<std::array<uint8_t, 2>, kStates> kStandardSources = {{{1, 3}, {0, 2}, {0, 2}, {1, 3}}};
  bool standard_ = false;
  // The emission weights of each character the model knows, one row each; row 0 is that of
  // a character it does not know (the least weight in every state).
  std::vector<Weights> emissions_;
  // The row of each character of the Basic Multilingual Plane (the model's characters are
  // nearly all there), in two bytes: the table and the rows of the characters a text uses
  // stay in the processor's caches, where a hash table with the rows in its slots did not.
  std::vector<uint16_t> plane_rows_;
  std::vector<std::pair<uint32_t, uint32_t>> other_rows_;  // (character, row), by character
};

}  // namespace fw::fs::search
