/*
 * Multiplies the scores of a wrapped query by a constant, by passing the factor down to the inner
 * scorer instead of wrapping it.
 */
#include "teralith/query/boost_query.hpp"

#include "teralith_common/try.hpp"

namespace teralith {

std::string BoostQuery::debug() const {
  return "Boost(query=" + query_->debug() + ", boost=" + float_debug(boost_) + ")";
}

Result<BoxedWeight> BoostQuery::weight(const EnableScoring& scoring) const {
  BoxedWeight inner = FW_TRY(query_->weight(scoring));
  // A boost cannot change which documents match, so without scoring the inner weight is returned
  // bare.
  if (!scoring.is_scoring_enabled()) return inner;
  return std::make_unique<BoostWeight>(std::move(inner), boost_);
}

Result<BoxedScorer> BoostWeight::scorer(const SegmentReader& reader, Score boost) const {
  // Nested boosts multiply on the way down: 2 around 3 reaches the innermost weight as 6.
  return weight_->scorer(reader, boost * boost_);
}

Result<Explanation> BoostWeight::explain(const SegmentReader& reader, DocId doc) const {
  Explanation inner = FW_TRY(weight_->explain(reader, doc));
  Explanation out("Boost x" + float_debug(boost_) + " of ...", inner.value() * boost_);
  out.add_detail(std::move(inner));
  return out;
}

}  // namespace teralith
