// BooleanQuery: sub-queries combined by role. Should clauses may match and add to the
// score, Must clauses must match and add to the score, MustNot clauses must not match
// and are never scored; a document must match at least `minimum_number_should_match`
// Should clauses. When all optional clauses are term queries and nothing else constrains
// the result, top-k collection prunes with block-WAND.
//
// Thread safety: immutable once built.

#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "teralith/query/query.hpp"
#include "teralith_query_grammar/user_input_ast.hpp"

namespace teralith {

using Occur = query_grammar::Occur;

class BooleanQuery final : public Query {
 public:
  using Clause = std::pair<Occur, BoxedQuery>;

  // The minimum is 1 when every clause is Should, else 0.
  explicit BooleanQuery(std::vector<Clause> clauses);
  BooleanQuery(std::vector<Clause> clauses, size_t minimum_number_should_match)
      : clauses_(std::move(clauses)), minimum_(minimum_number_should_match) {}

  BoxedQuery box_clone() const override;
  // "BooleanQuery { subqueries: [(Should, <query>), …], minimum_number_should_match: 1 }".
  std::string debug() const override;
  Result<BoxedWeight> weight(const EnableScoring& scoring) const override;
  // Every clause's terms in clause order, MustNot clauses included.
  void query_terms(QueryTermVisitor visitor) const override;

  const std::vector<Clause>& clauses() const { return clauses_; }
  size_t minimum_number_should_match() const { return minimum_; }

 private:
  std::vector<Clause> clauses_;
  size_t minimum_;
};

}  // namespace teralith
