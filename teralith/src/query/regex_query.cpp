/*
 * Leaves the matching to an AutomatonWeight built from the field and the regex; the scoring
 * settings are ignored, so they cannot change the weight.
 */
#include "teralith/query/regex_query.hpp"

#include "teralith/query/automaton_weight.hpp"
#include "teralith_common/debug_text.hpp"

namespace teralith {

std::string RegexQuery::debug() const {
  return "RegexQuery { regex: Regex(" + common::debug_quoted(regex_->pattern()) + "), field: " + field_.debug() + " }";
}

Result<BoxedWeight> RegexQuery::weight(const EnableScoring& /*scoring*/) const {
  return std::make_unique<AutomatonWeight>(field_, regex_);
}

}  // namespace teralith
