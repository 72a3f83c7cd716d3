#include "fs/search/hidden_markov_cut.hpp"

#include <algorithm>
#include <bit>

// The model's header relies on the dictionary's for its logging and constants.
#include "cppjieba/DictTrie.hpp"
#include "cppjieba/HMMModel.hpp"

namespace fw::fs::search {

namespace {

using RuneIt = cppjieba::RuneStrArray::const_iterator;

constexpr uint32_t kNoRune = UINT32_MAX;
constexpr size_t kEnd = cppjieba::HMMModel::E;
constexpr size_t kSingle = cppjieba::HMMModel::S;
static_assert(cppjieba::HMMModel::STATUS_SUM == HiddenMarkovCut::kStates);

uint32_t slot_of(uint32_t rune, uint32_t mask) { return (rune * 0x9E3779B1u) & mask; }

bool is_letter(uint32_t r) { return ('a' <= r && r <= 'z') || ('A' <= r && r <= 'Z'); }
bool is_digit(uint32_t r) { return '0' <= r && r <= '9'; }

// The end of a run of ASCII letters and digits that starts with a letter, or `begin`.
RuneIt letters_end(RuneIt begin, RuneIt end) {
  if (!is_letter(begin->rune)) return begin;
  ++begin;
  while (begin != end && (is_letter(begin->rune) || is_digit(begin->rune))) ++begin;
  return begin;
}

// The end of a run of digits and '.' that starts with a digit, or `begin`.
RuneIt number_end(RuneIt begin, RuneIt end) {
  if (!is_digit(begin->rune)) return begin;
  ++begin;
  while (begin != end && (is_digit(begin->rune) || begin->rune == '.')) ++begin;
  return begin;
}

}  // namespace

HiddenMarkovCut::HiddenMarkovCut(const cppjieba::HMMModel& model) {
  for (size_t s = 0; s < kStates; ++s) {
    start_[s] = model.startProb[s];
    for (size_t t = 0; t < kStates; ++t) transition_[s][t] = model.transProb[s][t];
  }
  unknown_.fill(cppjieba::MIN_DOUBLE);
  std::vector<uint32_t> known;
  for (const auto* map : model.emitProbVec)
    for (const auto& entry : *map) known.push_back(entry.first);
  std::sort(known.begin(), known.end());
  const auto distinct = static_cast<uint32_t>(std::unique(known.begin(), known.end()) - known.begin());
  // At most two thirds full, so that a probe for a character the model lacks stops soon.
  const uint32_t capacity = std::bit_ceil(distinct + distinct / 2 + 2);
  mask_ = capacity - 1;
  keys_.assign(capacity, kNoRune);
  emissions_.assign(capacity, unknown_);
  for (size_t s = 0; s < kStates; ++s) {
    for (const auto& [rune, weight] : *model.emitProbVec[s]) {
      uint32_t slot = slot_of(rune, mask_);
      while (keys_[slot] != kNoRune && keys_[slot] != rune) slot = (slot + 1) & mask_;
      keys_[slot] = rune;
      emissions_[slot][s] = weight;
    }
  }
}

const HiddenMarkovCut::Weights& HiddenMarkovCut::emission(uint32_t rune) const {
  for (uint32_t slot = slot_of(rune, mask_);; slot = (slot + 1) & mask_) {
    if (keys_[slot] == rune) return emissions_[slot];
    if (keys_[slot] == kNoRune) return unknown_;
  }
}

void HiddenMarkovCut::cut(RuneIt begin, RuneIt end, std::vector<cppjieba::WordRange>& out, Scratch& scratch) const {
  RuneIt left = begin;
  RuneIt right = begin;
  while (right != end) {
    if (right->rune >= 0x80) {
      ++right;
      continue;
    }
    if (left != right) label(left, right, out, scratch);
    left = right;
    right = letters_end(left, end);
    if (right == left) right = number_end(left, end);
    if (right == left) ++right;
    out.emplace_back(left, right - 1);
    left = right;
  }
  if (left != right) label(left, right, out, scratch);
}

void HiddenMarkovCut::label(RuneIt begin, RuneIt end, std::vector<cppjieba::WordRange>& out, Scratch& scratch) const {
  const size_t n = static_cast<size_t>(end - begin);
  // Row x holds the best weight of a path that labels character x with each state, and the
  // state of character x - 1 on that path.
  auto& weight = scratch.weight;
  auto& path = scratch.path;
  weight.resize(n * kStates);
  path.resize(n * kStates);
  const Weights& first = emission(begin->rune);
  for (size_t y = 0; y < kStates; ++y) weight[y] = start_[y] + first[y];
  for (size_t x = 1; x < n; ++x) {
    const Weights& emit = emission(begin[x].rune);
    const double* before = &weight[(x - 1) * kStates];
    for (size_t y = 0; y < kStates; ++y) {
      double best = cppjieba::MIN_DOUBLE;
      uint8_t from = kEnd;
      for (size_t p = 0; p < kStates; ++p) {
        const double sum = before[p] + transition_[p][y] + emit[y];
        if (sum > best) {
          best = sum;
          from = static_cast<uint8_t>(p);
        }
      }
      weight[x * kStates + y] = best;
      path[x * kStates + y] = from;
    }
  }
  const double* last = &weight[(n - 1) * kStates];
  size_t state = last[kEnd] >= last[kSingle] ? kEnd : kSingle;
  // The labels, from the last character back, into the path's own column for state 0 of each
  // row: the row is read before it is written.
  for (size_t x = n; x-- > 0;) {
    const size_t previous = path[x * kStates + state];
    path[x * kStates] = static_cast<uint8_t>(state);
    state = previous;
  }
  RuneIt left = begin;
  for (size_t x = 0; x < n; ++x) {
    const size_t labelled = path[x * kStates];
    if (labelled == kEnd || labelled == kSingle) {
      out.emplace_back(left, begin + x);
      left = begin + x + 1;
    }
  }
}

}  // namespace fw::fs::search
