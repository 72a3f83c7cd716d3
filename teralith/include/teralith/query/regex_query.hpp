// RegexQuery: the documents of one text field holding a term that a regular expression
// matches as a whole. The expression is compiled once (the query parser does it, with a
// size limit) and shared by every weight; every match scores the boost.
//
// Thread safety: immutable once built.

#pragma once

#include <memory>
#include <string>

#include "teralith/query/query.hpp"
#include "teralith/schema/field.hpp"
#include "teralith_fst/regex.hpp"

namespace teralith {

class RegexQuery final : public Query {
 public:
  RegexQuery(std::shared_ptr<const fst::Regex> regex, Field field) : regex_(std::move(regex)), field_(field) {}

  BoxedQuery box_clone() const override { return std::make_unique<RegexQuery>(*this); }
  // "RegexQuery { regex: Regex(\"pattern\"), field: Field(n) }".
  std::string debug() const override;
  Result<BoxedWeight> weight(const EnableScoring& scoring) const override;

  const fst::Regex& regex() const { return *regex_; }
  Field field() const { return field_; }

 private:
  std::shared_ptr<const fst::Regex> regex_;
  Field field_;
};

}  // namespace teralith
