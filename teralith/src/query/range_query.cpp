/*
 * Answers term ranges by one of two routes, chosen in RangeQuery::weight: fast fields are tested
 * through their column values, other fields by walking the term dictionary between the bounds and
 * gathering postings in a bit set. On the column side, byte-string bounds can first be turned into
 * dictionary ordinals, and u64_range_scorer then settles on an empty, an all-matching or a
 * scanning scorer. The scan is done by RangeDocSet, which reads the column in growing batches of
 * documents. Matches score the boost, whatever their value.
 */
#include "teralith/query/range_query.hpp"

#include <limits>

#include "query/field_checks.hpp"
#include "query/term_docs.hpp"
#include "teralith/query/all_query.hpp"
#include "teralith/query/bitset_doc_set.hpp"
#include "teralith/query/const_scorer.hpp"
#include "teralith/query/empty_query.hpp"
#include "teralith/termdict/term_dictionary.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

using columnar::U128;

namespace {

// Copies the bytes, so the weight's bounds do not depend on the life of the terms in the query.
std::vector<uint8_t> value_bytes(const Term& t) {
  const auto v = t.serialized_value_bytes();
  return {v.begin(), v.end()};
}

Result<Explanation> range_explanation(const Weight& weight, const SegmentReader& reader, DocId doc,
                                      const char* description) {
  // The scorer is built with a boost of 1, so the explained score is the unboosted one.
  BoxedScorer scorer = FW_TRY(weight.scorer(reader, 1.0f));
  // Seeking stops at the first match at or after the document, so any other result means that this
  // document is not in the range.
  if (scorer->seek(doc) != doc) return std::unexpected(does_not_match(doc));
  return Explanation(description, scorer->score());
}

}  // namespace

// Needs at least one bound to be set, since it dereferences the upper bound when the lower one is
// absent. RangeQuery::weight rejects a fully unbounded range before calling it.
const Term& first_bound_term(const BoundsRange<Term>& bounds) {
  return bounds.lower_bound.value() ? *bounds.lower_bound.value() : *bounds.upper_bound.value();
}

std::string RangeQuery::debug() const {
  return "RangeQuery { bounds: " + bounds_.debug([](const Term& t) { return t.debug().value_or("Term(?)"); }) + " }";
}

Result<BoxedWeight> RangeQuery::weight(const EnableScoring& scoring) const {
  if (bounds_.lower_bound.is_unbounded() && bounds_.upper_bound.is_unbounded()) {
    return std::unexpected(TeralithError::invalid_argument("At least one bound must be set"));
  }
  const Term& term = first_bound_term(bounds_);
  // The field and type are read from one bound only, so both bounds are taken to belong to the
  // same field.
  const FieldType& type = scoring.schema().get_field_entry(term.field()).field_type();
  // Facet terms go through the term dictionary even when their field is fast.
  if (query::is_fast_field(type) && term.typ() != TermType::Facet) return std::make_unique<FastFieldRangeWeight>(bounds_);
  if (type.kind() == FieldType::Kind::JsonObject) {
    return std::unexpected(
        TeralithError::invalid_argument("RangeQuery on JSON is only supported for fast fields currently"));
  }
  // The absent limit means that every term between the bounds is expanded.
  return std::make_unique<InvertedIndexRangeWeight>(term.field(), bounds_.map(value_bytes), std::nullopt);
}

// ---- Term dictionary ----

Result<BoxedScorer> InvertedIndexRangeWeight::scorer(const SegmentReader& reader, Score boost) const {
  common::BitSet docs = common::BitSet::with_max_value(reader.max_doc());
  const auto inverted_index = FW_TRY(reader.inverted_index(field_));
  TermStreamerBuilder builder = inverted_index->terms().range();
  const auto& lo = bounds_.lower_bound;
  const auto& hi = bounds_.upper_bound;
  // An unbounded side sets no condition on the builder, so the stream runs to that end of the
  // dictionary.
  if (lo.kind() == Bound<std::vector<uint8_t>>::Kind::Included) builder.ge(*lo.value());
  if (lo.kind() == Bound<std::vector<uint8_t>>::Kind::Excluded) builder.gt(*lo.value());
  if (hi.kind() == Bound<std::vector<uint8_t>>::Kind::Included) builder.le(*hi.value());
  if (hi.kind() == Bound<std::vector<uint8_t>>::Kind::Excluded) builder.lt(*hi.value());
  TermStreamer stream = FW_TRY(builder.into_stream());
  uint64_t expanded = 0;
  while (true) {
    const bool more = FW_TRY(stream.advance());
    // The limit is tested before a term's postings are read: with a limit of 2, two terms are
    // gathered and the third only ends the loop.
    if (!more || (limit_ && expanded >= *limit_)) break;
    FW_TRY(query::add_term_docs(*inverted_index, stream.value(), docs));
    ++expanded;
  }
  return std::make_unique<ConstScorer<BitSetDocSet>>(BitSetDocSet(std::move(docs)), boost);
}

Result<Explanation> InvertedIndexRangeWeight::explain(const SegmentReader& reader, DocId doc) const {
  return range_explanation(*this, reader, doc, "RangeQuery");
}

Result<Explanation> FastFieldRangeWeight::explain(const SegmentReader& reader, DocId doc) const {
  return range_explanation(*this, reader, doc, "Const");
}

// ---- Column values ----

template <class T>
RangeDocSet<T>::RangeDocSet(T start, T end, columnar::Column<T> column)
    : column_(std::move(column)), start_(start), end_(end), num_docs_(column_.num_docs()) {
  loaded_.reserve(32);
  const auto& values = *column_.values;
  // When the column's values all lie outside the range, nothing can match. With values from 10 to
  // 20 and a range from 30 to 40, the fetch position jumps to the end and the column is never
  // scanned.
  if (columnar::value_less(values.max_value(), start_) || columnar::value_less(end_, values.min_value())) {
    next_fetch_start_ = DOC_END;
    return;
  }
  fetch();
}

template <class T>
void RangeDocSet<T>::fetch() {
  // Unread matches must be used up first, because a refill clears the buffer.
  if (next_fetch_start_ >= num_docs_ || cursor_ < loaded_.size()) return;
  while (true) {
    const DocId batch_start = next_fetch_start_;
    const uint32_t horizon = fetch_horizon_;
    // The sum is made in 64 bits so that it cannot wrap before it is cut to the number of
    // documents.
    const DocId batch_end = static_cast<DocId>(std::min<uint64_t>(uint64_t{batch_start} + horizon, num_docs_));
    batches_.emplace_back(batch_start, batch_end);
    // The last buffered document is remembered across the refill, so that leading repeats of it in
    // the new batch are skipped and it is not reported twice.
    const std::optional<DocId> previous_last = loaded_.empty() ? std::nullopt : std::optional<DocId>(loaded_.back());
    loaded_.clear();
    cursor_ = 0;
    // Documents need not map one to one to values, so the batch is translated into a row range,
    // the rows are filtered by value, and the matching row ids are then rewritten in place as
    // document ids.
    const auto rows = column_.index.docid_range_to_rowids(batch_start, batch_end);
    column_.values->get_row_ids_for_value_range(start_, end_, rows.start, rows.end, loaded_);
    column_.index.select_batch_in_place(batch_start, loaded_);
    if (previous_last) {
      while (cursor_ < loaded_.size() && loaded_[cursor_] == *previous_last) ++cursor_;
    }
    next_fetch_start_ = batch_end;
    // The final batch ends the search even if it matched nothing, leaving the buffer empty.
    if (uint64_t{batch_start} + horizon >= num_docs_) return;
    // Batches double up to kMaxHorizon, so a long scan with few matches needs fewer and larger
    // reads. The loop goes on until a batch yields an unread match.
    fetch_horizon_ = std::min(horizon * 2, kMaxHorizon);
    if (cursor_ < loaded_.size()) return;
  }
}

template <class T>
DocId RangeDocSet<T>::advance() {
  // At the end of the buffer the cursor stays put, so calling this again after the last match
  // changes nothing.
  if (cursor_ < loaded_.size()) ++cursor_;
  if (cursor_ >= loaded_.size()) fetch();
  return doc();
}

template <class T>
DocId RangeDocSet<T>::seek(DocId target) {
  // A first seek, or one far beyond the previous target, starts again with a small batch, since
  // much of a large one might be skipped. Close targets keep the horizon that has grown so far.
  if (!last_seek_ || uint64_t{target} >= uint64_t{*last_seek_} + kFirstHorizon) fetch_horizon_ = kFirstHorizon;
  // Moves the fetch position forward only. Matches already loaded that lie before the target are
  // passed one at a time by the loop below.
  if (next_fetch_start_ < target) next_fetch_start_ = target;
  while (doc() < target) advance();
  last_seek_ = target;
  return doc();
}

// The member templates are defined in this source file, so other files can link only against the
// value types instantiated here.
template class RangeDocSet<uint64_t>;
template class RangeDocSet<U128>;

BoxedScorer u64_range_scorer(const columnar::Column<uint64_t>& column, Score boost,
                             const BoundsRange<uint64_t>& bounds) {
  using Kind = Bound<uint64_t>::Kind;
  const uint64_t min = column.values->min_value();
  const uint64_t max = column.values->max_value();
  uint64_t start = min;
  uint64_t end = max;
  const auto& lo = bounds.lower_bound;
  const auto& hi = bounds.upper_bound;
  if (lo.kind() == Kind::Included) start = std::max(*lo.value(), min);
  // Exclusive bounds become inclusive by a step of one, so values strictly between 7 and 10 become
  // 8 to 9. The extreme values are handled first because the step would wrap around.
  if (lo.kind() == Kind::Excluded) {
    if (*lo.value() == std::numeric_limits<uint64_t>::max()) return empty_scorer();
    start = std::max(*lo.value() + 1, min);
  }
  if (hi.kind() == Kind::Included) end = *hi.value();
  if (hi.kind() == Kind::Excluded) {
    if (*hi.value() == 0) return empty_scorer();
    end = *hi.value() - 1;
  }
  // Catches reversed bounds and also ranges below the column: with a minimum of 10 and an upper
  // bound of 5, start is 10 and end is 5.
  if (start > end) return empty_scorer();
  const auto& index = column.index.repr();
  // Minimum and maximum say nothing about documents without a value, so the shortcut also needs a
  // full index. An empty index qualifies only when there are no documents.
  const bool one_value_per_doc =
      std::holds_alternative<columnar::ColumnIndex::Full>(index) ||
      (std::holds_alternative<columnar::ColumnIndex::Empty>(index) && column.num_docs() == 0);
  if (min >= start && max <= end && one_value_per_doc) {
    // Every document holds a value in the range: nothing needs reading.
    if (boost == 1.0f) return std::make_unique<AllScorer>(column.num_docs());
    return std::make_unique<ConstScorer<AllScorer>>(AllScorer(column.num_docs()), boost);
  }
  return std::make_unique<ConstScorer<RangeDocSet<uint64_t>>>(RangeDocSet<uint64_t>(start, end, column), boost);
}

// Maps key bounds to ordinal bounds. With keys b and d at ordinals 0 and 1, the absent key c looks
// up as 1: as a lower bound it becomes "from 1 inclusive", as an upper bound "below 1", whether or
// not c itself was included.
Result<BoundsRange<uint64_t>> term_bounds_to_ord(const sstable::Dictionary& dictionary,
                                                 const BoundsRange<std::vector<uint8_t>>& bounds) {
  using Kind = Bound<std::vector<uint8_t>>::Kind;
  auto convert = [&](const Bound<std::vector<uint8_t>>& b, bool lower) -> Result<Bound<uint64_t>> {
    if (b.is_unbounded()) return Bound<uint64_t>::unbounded();
    const auto lookup = FW_TRY(dictionary.ordinal_of_key(*b.value()));
    const bool included = b.kind() == Kind::Included;
    // A key absent from the dictionary stands between two ordinals: its "ordinal" is the
    // next key's, which a lower bound includes and an upper bound excludes.
    if (lower) {
      return included || !lookup.found ? Bound<uint64_t>::included(lookup.ord) : Bound<uint64_t>::excluded(lookup.ord);
    }
    return included && lookup.found ? Bound<uint64_t>::included(lookup.ord) : Bound<uint64_t>::excluded(lookup.ord);
  };
  BoundsRange<uint64_t> out;
  out.lower_bound = FW_TRY(convert(bounds.lower_bound, true));
  out.upper_bound = FW_TRY(convert(bounds.upper_bound, false));
  return out;
}

}  // namespace teralith
