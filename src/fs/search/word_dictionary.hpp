// The segmenter's prefix dictionary: the words of its main and user dictionaries, each with
// its weight, in a trie that one lookup walks a character at a time.
//
// Weights: a main dictionary line "word frequency tag" weighs log(frequency / total), the
// total summed over the main dictionary in line order. A user dictionary line "word",
// "word tag" weighs the median weight of the main dictionary, "word frequency tag"
// log(frequency / total). A word given twice keeps the weight of its last line, the user
// dictionary coming after the main one. Weights stay doubles computed exactly so, since the
// cut compares sums of them and a rounding apart would change words.
//
// Layout: the nodes in breadth-first order in flat arrays, the children of a node contiguous
// and sorted by character, so a step is a binary search over a few neighbours; the root's
// children of the Basic Multilingual Plane (nearly every first character) are found through a
// direct table. A few bytes a node, where a map per node costs a hundred.
//
// Thread safety: read-only once loaded.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace fw::fs::search {

// A character as the segmenter decodes it.
using Rune = uint32_t;

class WordDictionary {
 public:
  using Node = uint32_t;
  static constexpr Node kRoot = 0;
  static constexpr Node kNoNode = UINT32_MAX;

  // Reads the main dictionary (three fields a line, at least one line) and the user
  // dictionary. A missing or unreadable file, or a main dictionary line of another shape,
  // is an error naming the file.
  static Result<WordDictionary> load(const std::filesystem::path& main_file, const std::filesystem::path& user_file);

  // The node one character `r` below `node`, or kNoNode.
  Node child(Node node, Rune r) const {
    if (node == kRoot && r < kRootTableSize) {
      const Node c = root_table_[r];
      return c == kRoot ? kNoNode : c;
    }
    const Rune* first = keys_.data() + first_child_[node];
    const Rune* last = keys_.data() + first_child_[node + 1];
    if (last - first > kInterpolateFrom) narrow(first, last, r);
    if (first == last) return kNoNode;
    const Rune* at = lower_bound_without_branches(first, static_cast<size_t>(last - first), r);
    return at != last && *at == r ? static_cast<Node>(at - keys_.data()) : kNoNode;
  }
  // Whether the characters from the root to `node` spell a word.
  bool is_word(Node node) const { return (word_bits_[node / 64] >> (node % 64)) & 1; }
  double weight(Node node) const { return weights_[node]; }
  // Whether `runes` spell a word.
  bool contains(std::span<const Rune> runes) const;

  // The least weight of a main dictionary word: what a character the dictionary does not
  // hold as a word costs.
  double min_weight() const { return min_weight_; }
  // A word of one character from the user dictionary: the cut never hands it to the step for
  // words missing from the dictionary.
  bool is_user_single_char_word(Rune r) const {
    return std::binary_search(user_single_chars_.begin(), user_single_chars_.end(), r);
  }
  // The words made of ASCII alone, of both dictionaries.
  const std::vector<std::string>& ascii_words() const { return ascii_words_; }

  size_t node_count() const { return keys_.size(); }

 private:
  static constexpr Rune kRootTableSize = 0x10000;
  // Child lists longer than this (those of common first characters run to hundreds) are
  // first narrowed by a guess from the characters' values.
  static constexpr std::ptrdiff_t kInterpolateFrom = 32;
  struct Builder;

  // The first of the `n` (at least 1) sorted keys from `first` that is not below `r`, or the
  // end. Each step keeps the half that holds it by a conditional move rather than a jump: the
  // keys of a text's characters fall either way at random, and the jumps of the standard
  // search were mispredicted about every other step.
  static const Rune* lower_bound_without_branches(const Rune* first, size_t n, Rune r) {
    while (n > 1) {
      const size_t half = n / 2;
      first = first[half] < r ? first + half : first;
      n -= half;
    }
    return first + (*first < r);
  }

  // Narrows the sorted, distinct keys [first, last) to a range that still holds `r` if the
  // list does: the characters after a common one spread fairly evenly over their block, so
  // the key's place is guessed from its value, and the range cut down to the few keys around
  // the guess. The binary search over the whole list touched a cache line per step; the
  // guess usually lands within a line or two of the key.
  static void narrow(const Rune*& first, const Rune*& last, Rune r) {
    const Rune low = first[0];
    const Rune high = last[-1];
    if (r <= low) {
      last = first + 1;
      return;
    }
    if (r > high) {
      first = last;
      return;
    }
    const auto span = static_cast<uint64_t>(last - first - 1);
    const Rune* guess = first + static_cast<std::ptrdiff_t>(static_cast<uint64_t>(r - low) * span / (high - low));
    // From the guess outwards by doubling steps, until a key on each side of `r` bounds it.
    if (*guess < r) {
      std::ptrdiff_t step = 1;
      const Rune* lo = guess + 1;
      while (last - lo > step && lo[step] < r) {
        lo += step;
        step *= 2;
      }
      first = lo;
      if (last - lo > step) last = lo + step + 1;
    } else {
      std::ptrdiff_t step = 1;
      const Rune* hi = guess;
      while (hi - first > step && hi[-step] >= r) {
        hi -= step;
        step *= 2;
      }
      last = hi + 1;
      if (hi - first > step) first = hi - step;
    }
  }

  std::vector<Rune> keys_;            // the character leading to each node (the root's is 0)
  std::vector<uint32_t> first_child_;  // node n's children: [first_child_[n], first_child_[n + 1])
  std::vector<double> weights_;
  std::vector<uint64_t> word_bits_;
  std::vector<Node> root_table_;  // character -> the root's child, kRoot when none
  double min_weight_ = 0;
  std::vector<Rune> user_single_chars_;  // sorted
  std::vector<std::string> ascii_words_;
};

}  // namespace fw::fs::search
