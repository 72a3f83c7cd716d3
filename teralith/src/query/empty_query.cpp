/*
 * Answers a query that matches nothing: the query builds a weight, and the weight gives an empty
 * scorer, a count of zero and a does-not-match error as its explanation, without reading the
 * segment.
 */
#include "teralith/query/empty_query.hpp"

namespace teralith {

BoxedScorer empty_scorer() { return std::make_unique<EmptyScorer>(); }

Result<BoxedScorer> EmptyWeight::scorer(const SegmentReader& /*reader*/, Score /*boost*/) const {
  return empty_scorer();
}

Result<Explanation> EmptyWeight::explain(const SegmentReader& /*reader*/, DocId doc) const {
  return std::unexpected(does_not_match(doc));
}

Result<uint32_t> EmptyWeight::count(const SegmentReader& /*reader*/) const { return 0; }

Result<void> EmptyWeight::for_each(const SegmentReader& /*reader*/, ForEachCallback /*callback*/) const { return {}; }

Result<void> EmptyWeight::for_each_no_score(const SegmentReader& /*reader*/, NoScoreCallback callback) const {
  // The callback still runs once, with an empty span, whereas for_each and for_each_pruning return
  // without calling theirs.
  callback(std::span<const DocId>());
  return {};
}

Result<void> EmptyWeight::for_each_pruning(Score /*threshold*/, const SegmentReader& /*reader*/,
                                           PruningCallback /*callback*/) const {
  return {};
}

Result<BoxedWeight> EmptyQuery::weight(const EnableScoring& /*scoring*/) const {
  return std::make_unique<EmptyWeight>();
}

}  // namespace teralith
