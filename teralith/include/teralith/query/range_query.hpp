// RangeQuery: the documents whose value in one field lies between two bounds; every
// match scores the boost. The weight is chosen by the field: a fast field compares its
// column's values with the range in growing batches of documents (FastFieldRangeWeight);
// any other field walks its term dictionary from the lower to the upper bound and
// gathers the postings of every term between into a bit set (InvertedIndexRangeWeight,
// also used with a term limit by the one-word phrase-prefix query).
//
// Thread safety: queries and weights are immutable; a RangeDocSet belongs to one thread.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "teralith/query/bounds.hpp"
#include "teralith/query/query.hpp"
#include "teralith/schema/term.hpp"
#include "teralith_columnar/column.hpp"

namespace teralith {

class RangeQuery final : public Query {
 public:
  // Both bound terms belong to one field and carry its value type; the query's field is
  // the lower bound's, else the upper bound's. A range without any bound is refused when
  // its weight is built ("At least one bound must be set").
  explicit RangeQuery(BoundsRange<Term> bounds) : bounds_(std::move(bounds)) {}

  BoxedQuery box_clone() const override { return std::make_unique<RangeQuery>(*this); }
  std::string debug() const override;
  Result<BoxedWeight> weight(const EnableScoring& scoring) const override;

  const BoundsRange<Term>& bounds() const { return bounds_; }

 private:
  BoundsRange<Term> bounds_;
};

class InvertedIndexRangeWeight final : public Weight {
 public:
  // Bounds on dictionary keys (term value bytes); at most `limit` terms expanded per segment.
  InvertedIndexRangeWeight(Field field, BoundsRange<std::vector<uint8_t>> bounds, std::optional<uint64_t> limit)
      : field_(field), bounds_(std::move(bounds)), limit_(limit) {}

  Result<BoxedScorer> scorer(const SegmentReader& reader, Score boost) const override;
  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;

 private:
  Field field_;
  BoundsRange<std::vector<uint8_t>> bounds_;
  std::optional<uint64_t> limit_;
};

class FastFieldRangeWeight final : public Weight {
 public:
  explicit FastFieldRangeWeight(BoundsRange<Term> bounds) : bounds_(std::move(bounds)) {}

  Result<BoxedScorer> scorer(const SegmentReader& reader, Score boost) const override;
  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;

 private:
  BoundsRange<Term> bounds_;
};

// The documents of a column whose value lies in [start, end], read in batches of
// documents: 128 first, doubling on every fetch up to 100,000; a seek 128 or more
// documents past the last one returns to 128 and skips the documents in between.
template <class T>
class RangeDocSet final : public DocSet {
 public:
  static constexpr uint32_t kFirstHorizon = 128;
  static constexpr uint32_t kMaxHorizon = 100'000;

  RangeDocSet(T start, T end, columnar::Column<T> column);

  DocId advance() override;
  DocId seek(DocId target) override;
  DocId doc() const override { return cursor_ < loaded_.size() ? loaded_[cursor_] : DOC_END; }
  uint32_t size_hint() const override { return num_docs_ / 10; }
  uint64_t cost() const override { return static_cast<uint64_t>(static_cast<double>(num_docs_) * 0.8); }

  // For tests: the document range of every batch fetched so far.
  const std::vector<std::pair<DocId, DocId>>& fetched_batches() const { return batches_; }

 private:
  void fetch();

  std::vector<DocId> loaded_;
  size_t cursor_ = 0;
  std::optional<DocId> last_seek_;
  columnar::Column<T> column_;
  T start_;
  T end_;
  uint32_t num_docs_;
  DocId next_fetch_start_ = 0;
  uint32_t fetch_horizon_ = kFirstHorizon;
  std::vector<std::pair<DocId, DocId>> batches_;
};

// The term that names a range's field: the lower bound's, else the upper bound's.
// REQUIRES: at least one bound.
const Term& first_bound_term(const BoundsRange<Term>& bounds);

// A scorer over the documents of a u64 column whose value lies in the bounds.
BoxedScorer u64_range_scorer(const columnar::Column<uint64_t>& column, Score boost,
                             const BoundsRange<uint64_t>& bounds);
// The bounds of term ordinals holding exactly the ordinals of the keys inside the key bounds.
Result<BoundsRange<uint64_t>> term_bounds_to_ord(const sstable::Dictionary& dictionary,
                                                 const BoundsRange<std::vector<uint8_t>>& bounds);

}  // namespace teralith
