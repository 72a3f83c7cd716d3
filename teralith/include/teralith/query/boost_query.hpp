// BoostQuery: multiplies every score of its inner query by a constant. Without scoring
// the inner weight is used unwrapped.
//
// Thread safety: queries and weights are immutable.

#pragma once

#include "teralith/query/query.hpp"

namespace teralith {

class BoostQuery final : public Query {
 public:
  BoostQuery(BoxedQuery query, float boost) : query_(std::move(query)), boost_(boost) {}

  BoxedQuery box_clone() const override { return std::make_unique<BoostQuery>(query_->box_clone(), boost_); }
  // "Boost(query=<inner>, boost=<boost>)".
  std::string debug() const override;
  Result<BoxedWeight> weight(const EnableScoring& scoring) const override;
  void query_terms(QueryTermVisitor visitor) const override { query_->query_terms(visitor); }

  const Query& query() const { return *query_; }
  float boost() const { return boost_; }

 private:
  BoxedQuery query_;
  float boost_;
};

class BoostWeight final : public Weight {
 public:
  BoostWeight(BoxedWeight weight, float boost) : weight_(std::move(weight)), boost_(boost) {}

  Result<BoxedScorer> scorer(const SegmentReader& reader, Score boost) const override;
  // "Boost x<boost> of ..." over the inner explanation.
  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
  Result<uint32_t> count(const SegmentReader& reader) const override { return weight_->count(reader); }

 private:
  BoxedWeight weight_;
  float boost_;
};

}  // namespace teralith
