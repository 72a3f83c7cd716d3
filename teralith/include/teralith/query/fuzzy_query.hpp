// FuzzyTermQuery: the documents of one field holding a term within a small edit distance
// (at most 2) of a text term, or, in the prefix form, a term that begins with such a
// string. The term dictionary is walked with a Levenshtein automaton of the text; every
// match scores the boost. A fuzzy query reports no terms to snippets.
//
// Thread safety: immutable once built.

#pragma once

#include <cstdint>
#include <string>

#include "teralith/query/query.hpp"
#include "teralith/schema/term.hpp"

namespace teralith {

class FuzzyTermQuery final : public Query {
 public:
  // Distances of 3 or more are refused when the weight is built.
  FuzzyTermQuery(Term term, uint8_t distance, bool transposition_cost_one)
      : term_(std::move(term)), distance_(distance), transposition_cost_one_(transposition_cost_one) {}
  static FuzzyTermQuery new_prefix(Term term, uint8_t distance, bool transposition_cost_one) {
    FuzzyTermQuery q(std::move(term), distance, transposition_cost_one);
    q.prefix_ = true;
    return q;
  }

  BoxedQuery box_clone() const override { return std::make_unique<FuzzyTermQuery>(*this); }
  std::string debug() const override;
  // InvalidArgument for a distance of 3 or more, for a term that holds no text and for a
  // text longer than 1024 bytes (its automaton would take long to build).
  Result<BoxedWeight> weight(const EnableScoring& scoring) const override;

  const Term& term() const { return term_; }
  uint8_t distance() const { return distance_; }
  bool transposition_cost_one() const { return transposition_cost_one_; }
  bool prefix() const { return prefix_; }

 private:
  Term term_;
  uint8_t distance_;
  bool transposition_cost_one_;
  bool prefix_ = false;
};

}  // namespace teralith
