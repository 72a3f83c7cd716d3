/*
 * Decides in which documents a phrase occurs and how often. The intersection first finds a
 * document that holds all the terms; phrase_match then loads the shifted positions term by term
 * and narrows left_positions_ with each. The last term is treated apart: it is counted when a
 * weight is present, and otherwise merely tested for one hit. Moves repeat this until a document
 * matches, and score() uses the count left by the latest test. The free functions at the end
 * prepare norms and postings for the weights.
 */
#include "query/phrase_scorer.hpp"

#include <algorithm>
#include <cmath>

#include "index/inverted_index_reader.hpp"
#include "teralith/index/segment_reader.hpp"
#include "teralith_common/debug_text.hpp"
#include "teralith_common/try.hpp"

namespace teralith::query {

// Two-pointer walk over ascending lists that pairs near positions. While collecting, both ends of
// a pair are kept with the slop used so far. For example left 10, right 12 and slop 2 leave 10 and
// 12, each with 2 used. If the slop were 3, a next term at 13 could then still join through 12, as
// 1 + 2 is 3, but not through 10, as 3 + 2 is 5.
uint32_t intersect_positions_with_slop(std::vector<uint32_t>& left, std::vector<uint8_t>& left_slops,
                                       const std::vector<uint32_t>& right, uint32_t slop, bool collecting,
                                       std::vector<uint32_t>& positions, std::vector<uint8_t>& slops) {
  if (left.empty() || right.empty()) {
    // The caller reads an empty left list as no match, so the result must be emptied here too.
    if (collecting) {
      left.clear();
      left_slops.clear();
    }
    return 0;
  }
  positions.clear();
  slops.clear();
  // A position met twice keeps the smaller slop; slops are kept as bytes.
  auto record = [&](uint32_t p, uint32_t s) {
    const auto byte = static_cast<uint8_t>(s);
    if (!positions.empty() && positions.back() == p) {
      slops.back() = std::min(slops.back(), byte);
    } else {
      positions.push_back(p);
      slops.push_back(byte);
    }
  };
  // At the first step no slop has been used and left_slops is empty, which reads as 0 for every
  // position.
  auto used = [&](size_t i) -> uint32_t { return i < left_slops.size() ? left_slops[i] : 0; };
  size_t i = 0;
  size_t j = 0;
  uint32_t count = 0;
  while (i < left.size() && j < right.size()) {
    const uint32_t a = used(i);
    const uint32_t l = left[i];
    const uint32_t r = right[j];
    uint32_t d = l >= r ? l - r + a : r - l + a;
    if (d > slop) {
      // The smaller value moves on, because the other list only grows and would take the pair
      // further apart.
      if (l >= r) ++j; else ++i;
      continue;
    }
    if (collecting) {
      const bool small_from_right = l >= r;
      const std::vector<uint32_t>& from = small_from_right ? right : left;
      const size_t at = small_from_right ? j : i;
      const uint32_t large = small_from_right ? l : r;
      record(from[at], d);
      // Further values of the same list up to the larger end belong to the pair as well. With 8
      // and 9 facing 10, they are recorded with 2 and 1.
      for (size_t k = at + 1; k < from.size() && from[k] <= large; ++k) {
        d = large - from[k] + a;
        record(from[k], d);
      }
      // Here d is what the loop left, the distance from the value nearest to the larger end: 1 in
      // the case of 8 and 9 facing 10.
      record(large, d);
    }
    ++count;
    ++i;
    ++j;
  }
  if (!collecting) return count;
  // The walk stops when one list runs out, yet a remaining position may be close to that list's
  // last value. With left 4 and 6, right 5 and slop 1, the walk records 4 and 5, and 6 is added
  // here. These additions do not raise the count.
  if (i < left.size()) {
    const uint32_t r_last = right.back();
    for (size_t k = i; k < left.size(); ++k) {
      const uint32_t sum = (left[k] >= r_last ? left[k] - r_last : r_last - left[k]) + used(k);
      if (sum <= slop) record(left[k], sum);
    }
  } else if (j < right.size()) {
    const uint32_t l_last = left.back();
    const uint32_t a_last = left_slops.empty() ? 0 : left_slops.back();
    for (size_t k = j; k < right.size(); ++k) {
      const uint32_t sum = (right[k] >= l_last ? right[k] - l_last : l_last - right[k]) + a_last;
      if (sum <= slop) record(right[k], sum);
    }
  }
  // Swapping hands the result to the caller and keeps the old storage as the next call's buffer,
  // so no new list is allocated per step.
  std::swap(left, positions);
  std::swap(left_slops, slops);
  return count;
}

namespace {

std::vector<OffsetPostings> aligned(std::vector<std::pair<uint32_t, SegmentPostings>> terms, uint32_t extra_offset) {
  uint32_t max_offset = 0;
  for (const auto& [offset, postings] : terms) max_offset = std::max(max_offset, offset);
  max_offset += extra_offset;
  std::vector<OffsetPostings> out;
  out.reserve(terms.size());
  // For offsets 0 and 1 and no extra offset the shifts are 1 and 0, so positions 7 and 8 both read
  // as 8. An extra offset of 1 makes both 9.
  for (auto& [offset, postings] : terms) out.emplace_back(std::move(postings), max_offset - offset);
  return out;
}

// Keeps in `left` the values also in `right` (both ascending).
void intersect_exact(std::vector<uint32_t>& left, const std::vector<uint32_t>& right) {
  // The write index cannot pass the read index, so the list can be filtered in place.
  size_t out = 0;
  size_t i = 0;
  size_t j = 0;
  while (i < left.size() && j < right.size()) {
    if (left[i] == right[j]) {
      left[out++] = left[i];
      ++i;
      ++j;
    } else if (left[i] < right[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  left.resize(out);
}

}  // namespace

uint32_t count_common(const std::vector<uint32_t>& left, const std::vector<uint32_t>& right, bool stop_at_first) {
  uint32_t count = 0;
  size_t i = 0;
  size_t j = 0;
  while (i < left.size() && j < right.size()) {
    if (left[i] == right[j]) {
      ++count;
      // When just the existence of a match matters, the result is 1 at the first common value, not
      // the full number.
      if (stop_at_first) return count;
      ++i;
      ++j;
    } else if (left[i] < right[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  return count;
}

namespace {

// The two-term walk with a slop: each left value is paired at most with the right values
// up to the one it matched.
uint32_t count_pairs_within(const std::vector<uint32_t>& left, const std::vector<uint32_t>& right, uint32_t slop,
                            bool stop_at_first) {
  uint32_t count = 0;
  size_t i = 0;
  size_t j = 0;
  while (i < left.size() && j < right.size()) {
    const uint32_t l = left[i];
    const uint32_t r = right[j];
    if (l >= r && l - r > slop) {
      ++j;
    } else if (l < r && r - l > slop) {
      ++i;
    } else {
      ++count;
      if (stop_at_first) return count;
      // Left values up to the matched right value are used up with it. With left 3, 4, 5, right 5,
      // 6 and slop 2, the pair 3 and 5 counts once; without the skip 4 and 6 would count again.
      ++i;
      while (i < left.size() && left[i] <= r) ++i;
      ++j;
    }
  }
  return count;
}

}  // namespace

// Members are initialized in the order of their declaration: intersection_ comes before
// fieldnorms_, so num_docs() is read before the reader is moved away. The intersection holds two
// named members plus the others, hence the 2 in the number of terms.
PhraseScorer::PhraseScorer(std::vector<std::pair<uint32_t, SegmentPostings>> terms, std::optional<Bm25Weight> weight,
                           FieldNormReader fieldnorms, uint32_t slop, uint32_t extra_offset)
    : intersection_(Intersection<OffsetPostings, OffsetPostings>::from_list(aligned(std::move(terms), extra_offset),
                                                                             fieldnorms.num_docs())),
      num_terms_(static_cast<uint32_t>(2 + intersection_.others().size())),
      fieldnorms_(std::move(fieldnorms)),
      weight_(std::move(weight)),
      slop_(slop) {
  left_positions_.reserve(100);
  right_positions_.reserve(100);
  left_slops_.reserve(100);
  positions_buffer_.reserve(100);
  slops_buffer_.reserve(100);
  // The intersection starts on a document that holds the terms, though perhaps not as a phrase, so
  // the first real match is looked for here.
  if (doc() != DOC_END && !phrase_match()) advance();
}

OffsetPostings& PhraseScorer::member(size_t i) {
  if (i == 0) return intersection_.left();
  if (i == 1) return intersection_.right();
  return intersection_.others()[i - 2];
}

bool PhraseScorer::load_positions(size_t i, std::vector<uint32_t>& out) { return member(i).positions(out); }

bool PhraseScorer::phrase_match() {
  if (!load_positions(0, left_positions_)) return false;
  // Slops left from the previous document would otherwise be charged to this one's positions.
  if (slop_ != 0) left_slops_.clear();
  // Stops before the last member, whose step needs a count or a yes and no new position list. With
  // two terms the loop does not run; with three it handles member 1.
  for (size_t m = 1; m + 1 < num_terms_; ++m) {
    if (!load_positions(m, right_positions_)) return false;
    if (slop_ == 0) {
      intersect_exact(left_positions_, right_positions_);
    } else {
      intersect_positions_with_slop(left_positions_, left_slops_, right_positions_, slop_, true, positions_buffer_,
                                    slops_buffer_);
    }
    if (left_positions_.empty()) return false;
  }
  if (!load_positions(num_terms_ - 1, right_positions_)) return false;
  // The count is refreshed only with a weight. Without one phrase_count_ keeps its old value, and
  // score() does not read it.
  if (weight_) {
    phrase_count_ = count_last_step();
    return phrase_count_ > 0;
  }
  return any_last_pair();
}

uint32_t PhraseScorer::count_last_step() {
  if (slop_ == 0) return count_common(left_positions_, right_positions_, false);
  // From three terms on, left_slops_ holds what earlier steps used, and the last step has to add
  // to it. With two terms nothing has been used yet, so the plain pair walk is enough.
  if (num_terms_ >= 3) {
    return intersect_positions_with_slop(left_positions_, left_slops_, right_positions_, slop_, false,
                                         positions_buffer_, slops_buffer_);
  }
  return count_pairs_within(left_positions_, right_positions_, slop_, false);
}

bool PhraseScorer::any_last_pair() {
  if (slop_ == 0) return count_common(left_positions_, right_positions_, true) > 0;
  return count_pairs_within(left_positions_, right_positions_, slop_, true) > 0;
}

const std::vector<uint32_t>& PhraseScorer::exact_phrase_positions() {
  // phrase_match does not narrow the left list by the last term, so that is done here. A repeated
  // call on the same document changes nothing.
  intersect_exact(left_positions_, right_positions_);
  return left_positions_;
}

DocId PhraseScorer::advance() {
  while (true) {
    const DocId d = intersection_.advance();
    if (d == DOC_END || phrase_match()) return d;
  }
}

DocId PhraseScorer::seek(DocId target) {
  const DocId d = intersection_.seek(target);
  // Landing on a document with all the terms is not enough; if the phrase is absent there,
  // advance() goes on to the next match.
  if (d == DOC_END || phrase_match()) return d;
  return advance();
}

SeekExactResult PhraseScorer::seek_exact(DocId target) {
  if (target >= DOC_END) return {false, target};
  const DocId d = intersection_.seek(target);
  if (d != target) return {false, d};
  if (phrase_match()) return {true, target};
  // The search ends at the target, so target + 1 is a lower bound for the next match and need not
  // be a match itself.
  return {false, target + 1};
}

uint32_t PhraseScorer::estimate() const { return intersection_.size_hint(); }

// Assumes that few of the shared documents hold the phrase: an estimate of 600 with three terms
// gives 600 / 30 = 20.
uint32_t PhraseScorer::size_hint() const { return estimate() / (10 * num_terms_); }

// Widened to 64 bits before multiplying, as a large estimate times 10 times the number of terms
// can exceed 32 bits.
uint64_t PhraseScorer::cost() const { return uint64_t{estimate()} * 10 * num_terms_; }

Score PhraseScorer::score() {
  if (!weight_) return 1.0f;
  return weight_->score(fieldnorm_id(), phrase_count_);
}

Result<FieldNormReader> phrase_fieldnorms(const SegmentReader& reader, Field field, bool scoring) {
  if (scoring) {
    auto found = FW_TRY(reader.fieldnorms_readers().get_field(field));
    if (found) return std::move(*found);
  }
  return FieldNormReader::constant(reader.max_doc(), 1);
}

Result<std::optional<std::vector<std::pair<uint32_t, SegmentPostings>>>> phrase_postings(
    const SegmentReader& reader, const std::vector<std::pair<uint32_t, Term>>& terms) {
  using Out = std::optional<std::vector<std::pair<uint32_t, SegmentPostings>>>;
  std::vector<std::pair<uint32_t, SegmentPostings>> out;
  out.reserve(terms.size());
  for (const auto& [offset, term] : terms) {
    const auto inverted_index = FW_TRY(reader.inverted_index(term.field()));
    const auto info = FW_TRY(inverted_index->get_term_info(term));
    // One missing term rules out the phrase in the whole segment, so the remaining postings are
    // not read.
    if (!info) return Out();
    SegmentPostings postings =
        FW_TRY(inverted_index->read_postings_from_terminfo(*info, IndexRecordOption::WithFreqsAndPositions));
    out.emplace_back(offset, std::move(postings));
  }
  return Out(std::move(out));
}

Result<void> check_phrase_positions(const Schema& schema, Field field) {
  const FieldEntry& entry = schema.get_field_entry(field);
  const auto* indexing = entry.field_type().indexing_options();
  // The order of the tests matters: the pointer is checked before the option, and the option
  // before its record setting.
  if (indexing == nullptr || !*indexing || !has_positions((*indexing)->record)) {
    return std::unexpected(TeralithError::schema_error("Applied phrase query on field " +
                                                       common::debug_quoted(entry.name()) +
                                                       ", which does not have positions indexed"));
  }
  return {};
}

}  // namespace teralith::query
