#pragma once

// What a delete by term removes: the documents the term query finds with scoring off,
// given the schema alone. That is the weight a count of the term runs, so a term of a
// fast field without postings is found through its column, and a delete removes exactly
// the documents such a count finds.
//
// Thread safety: a weight is immutable once built; one is run by several threads at once
// on different segments.

#include <memory>

#include "teralith/error.hpp"
#include "teralith/query/weight.hpp"
#include "teralith/schema/schema.hpp"
#include "teralith/schema/term.hpp"

namespace teralith {

// The documents holding `term`. SchemaError "Field \"name\" is not indexed." when the
// field can be searched neither through postings nor through a fast field.
Result<std::shared_ptr<const Weight>> term_delete_target(const Schema& schema, const Term& term);

}  // namespace teralith
