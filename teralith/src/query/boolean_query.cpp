/*
 * Turns a list of (occur, query) clauses into one weight by building each clause's weight in order
 * and handing them on with the minimum number of Should clauses. The matching itself is decided
 * later, per segment, by BooleanWeight.
 */
#include "teralith/query/boolean_query.hpp"

#include <algorithm>

#include "query/boolean_weight.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

// Only-Should clauses need one match; any Must or MustNot makes them optional. An empty list also
// gets 1. The test reads clauses_, not the moved-from parameter, so clauses_ has to be declared
// before minimum_.
BooleanQuery::BooleanQuery(std::vector<Clause> clauses)
    : clauses_(std::move(clauses)),
      minimum_(std::all_of(clauses_.begin(), clauses_.end(), [](const Clause& c) { return c.first == Occur::Should; })
                   ? 1
                   : 0) {}

BoxedQuery BooleanQuery::box_clone() const {
  std::vector<Clause> copy;
  copy.reserve(clauses_.size());
  for (const auto& [occur, query] : clauses_) copy.emplace_back(occur, query->box_clone());
  // Passes the minimum explicitly, since the one-argument constructor would derive it afresh and
  // lose a caller's own value.
  return std::make_unique<BooleanQuery>(std::move(copy), minimum_);
}

std::string BooleanQuery::debug() const {
  std::string out = "BooleanQuery { subqueries: [";
  for (size_t i = 0; i < clauses_.size(); ++i) {
    if (i > 0) out += ", ";
    out += "(" + std::string(query_grammar::debug_text(clauses_[i].first)) + ", " + clauses_[i].second->debug() + ")";
  }
  return out + "], minimum_number_should_match: " + std::to_string(minimum_) + " }";
}

Result<BoxedWeight> BooleanQuery::weight(const EnableScoring& scoring) const {
  std::vector<std::pair<Occur, BoxedWeight>> weights;
  weights.reserve(clauses_.size());
  for (const auto& [occur, query] : clauses_) {
    BoxedWeight w = FW_TRY(query->weight(scoring));
    weights.emplace_back(occur, std::move(w));
  }
  return std::make_unique<BooleanWeight<SumCombiner>>(std::move(weights), minimum_, scoring.is_scoring_enabled());
}

void BooleanQuery::query_terms(QueryTermVisitor visitor) const {
  for (const auto& [occur, query] : clauses_) query->query_terms(visitor);
}

}  // namespace teralith
