// TermSetQuery: the documents holding any of a set of terms, which may belong to several
// fields. For each field an FST of its terms is built in memory and used as the
// automaton of one walk of the field's dictionary (AutomatonWeight over a SetDfaWrapper);
// the fields' weights are the optional clauses of a boolean weight that does not score
// (one field: its scorer alone; several: each match scores 1.0).
//
// Thread safety: queries and weights are immutable; the FSTs are shared by the scorers.

#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "teralith/query/query.hpp"
#include "teralith/schema/term.hpp"

namespace teralith {

class TermSetQuery final : public Query {
 public:
  // Each field's terms sorted by their bytes, duplicates dropped.
  explicit TermSetQuery(const std::vector<Term>& terms);

  BoxedQuery box_clone() const override { return std::make_unique<TermSetQuery>(*this); }
  // "TermSetQuery { terms_map: {Field(0): [Term(...), ...]} }".
  std::string debug() const override;
  // SchemaError "Field \"name\" is not indexed." for a field without an index.
  Result<BoxedWeight> weight(const EnableScoring& scoring) const override;
  void query_terms(QueryTermVisitor visitor) const override;

  const std::map<Field, std::vector<Term>>& terms_map() const { return terms_map_; }

 private:
  std::map<Field, std::vector<Term>> terms_map_;
};

}  // namespace teralith
