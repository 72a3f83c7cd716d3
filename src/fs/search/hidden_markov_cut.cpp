#include "fs/search/hidden_markov_cut.hpp"

#include <algorithm>

// The model's header relies on the dictionary's for its logging and constants.
#include "cppjieba/DictTrie.hpp"
#include "cppjieba/HMMModel.hpp"

namespace fw::fs::search {

namespace {

using RuneIt = cppjieba::RuneStrArray::const_iterator;

constexpr uint32_t kPlaneSize = 0x10000;
constexpr size_t kEnd = cppjieba::HMMModel::E;
constexpr size_t kSingle = cppjieba::HMMModel::S;
static_assert(cppjieba::HMMModel::STATUS_SUM == HiddenMarkovCut::kStates);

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
  Weights unknown;
  unknown.fill(cppjieba::MIN_DOUBLE);
  std::vector<uint32_t> known;
  for (const auto* map : model.emitProbVec)
    for (const auto& entry : *map) known.push_back(entry.first);
  std::sort(known.begin(), known.end());
  known.erase(std::unique(known.begin(), known.end()), known.end());
  // Rows in the order of the characters; a character the model gives no weight in some state
  // weighs the least weight there.
  emissions_.assign(known.size() + 1, unknown);
  plane_rows_.assign(kPlaneSize, 0);
  for (uint32_t i = 0; i < known.size(); ++i) {
    const uint32_t row = i + 1;
    if (known[i] < kPlaneSize && row <= UINT16_MAX) {
      plane_rows_[known[i]] = static_cast<uint16_t>(row);
    } else {
      other_rows_.emplace_back(known[i], row);
    }
  }
  bool none_above_zero = true;
  const auto check = [&](double w) { none_above_zero = none_above_zero && w <= 0; };  // NaN fails too
  for (size_t s = 0; s < kStates; ++s) {
    for (const auto& [rune, weight] : *model.emitProbVec[s]) {
      const auto at = std::lower_bound(known.begin(), known.end(), rune);
      emissions_[static_cast<size_t>(at - known.begin()) + 1][s] = weight;
      check(weight);
    }
    check(start_[s]);
    for (const double w : transition_[s]) check(w);
  }
  // Whether the states may follow each other as in the standard model, and only so.
  standard_ = none_above_zero;
  for (size_t to = 0; to < kStates; ++to) {
    for (size_t from = 0; from < kStates; ++from) {
      const auto& sources = kStandardSources[to];
      const bool may_follow = std::find(sources.begin(), sources.end(), from) != sources.end();
      standard_ = standard_ && may_follow == (transition_[from][to] > cppjieba::MIN_DOUBLE);
    }
  }
}

[[gnu::always_inline]] inline const HiddenMarkovCut::Weights& HiddenMarkovCut::emission(uint32_t rune) const {
  if (rune < kPlaneSize) {
    if (const uint16_t row = plane_rows_[rune]; row != 0) return emissions_[row];
  }
  return emission_apart(rune);
}

const HiddenMarkovCut::Weights& HiddenMarkovCut::emission_apart(uint32_t rune) const {
  // Past the plane, and characters the two-byte table could not number (none in the
  // standard model).
  const auto at = std::lower_bound(other_rows_.begin(), other_rows_.end(), std::pair<uint32_t, uint32_t>(rune, 0));
  return at != other_rows_.end() && at->first == rune ? emissions_[at->second] : emissions_[0];
}

void HiddenMarkovCut::cut(RuneIt begin, RuneIt end, std::vector<cppjieba::WordRange>& out, Scratch& scratch) const {
  RuneIt left = begin;
  RuneIt right = begin;
  while (right != end) {
    if (right->rune >= 0x80) {
      ++right;
      continue;
    }
    if (left != right) label_run(left, right, out, scratch);
    left = right;
    right = letters_end(left, end);
    if (right == left) right = number_end(left, end);
    if (right == left) ++right;
    out.emplace_back(left, right - 1);
    left = right;
  }
  if (left != right) label_run(left, right, out, scratch);
}

void HiddenMarkovCut::label_run(RuneIt begin, RuneIt end, std::vector<cppjieba::WordRange>& out,
                                Scratch& scratch) const {
  if (standard_) {
    label<true>(begin, end, out, scratch);
  } else {
    label<false>(begin, end, out, scratch);
  }
}

template <bool kStandard>
void HiddenMarkovCut::label(RuneIt begin, RuneIt end, std::vector<cppjieba::WordRange>& out, Scratch& scratch) const {
  const size_t n = static_cast<size_t>(end - begin);
  // Row x of the path holds, for each state, the state of character x - 1 on the best path
  // that labels character x with it. Only the last row's weights are kept: those of a path
  // to each state of the character before. The tables are read into locals first: the path's
  // bytes may alias anything, so the compiler would read the members again after each write.
  auto& path = scratch.path;
  path.resize(n * kStates);
  constexpr size_t kSources = kStandard ? 2 : kStates;
  const auto source = [](size_t y, size_t k) -> size_t { return kStandard ? kStandardSources[y][k] : k; };
  std::array<std::array<double, kSources>, kStates> steps;
  for (size_t y = 0; y < kStates; ++y)
    for (size_t k = 0; k < kSources; ++k) steps[y][k] = transition_[source(y, k)][y];
  const Weights& first = emission(begin->rune);
  Weights weight;
  for (size_t y = 0; y < kStates; ++y) weight[y] = start_[y] + first[y];
  uint8_t* row = path.data();
  for (size_t x = 1; x < n; ++x) {
    const Weights emit = emission(begin[x].rune);
    const Weights before = weight;
    row += kStates;
    for (size_t y = 0; y < kStates; ++y) {
      double best = cppjieba::MIN_DOUBLE;
      uint8_t from = kEnd;
      for (size_t k = 0; k < kSources; ++k) {
        const size_t p = source(y, k);
        const double sum = before[p] + steps[y][k] + emit[y];
        if (sum > best) {
          best = sum;
          from = static_cast<uint8_t>(p);
        }
      }
      weight[y] = best;
      row[y] = from;
    }
  }
  const double* last = weight.data();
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
