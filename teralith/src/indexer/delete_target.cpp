#include "indexer/delete_target.hpp"

#include <string>

#include "teralith/query/enable_scoring.hpp"
#include "teralith/query/term_query.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

Result<std::shared_ptr<const Weight>> term_delete_target(const Schema& schema, const Term& term) {
  // The schema panics on a field it does not have; a caller's stray term is an error.
  if (term.field().field_id() >= schema.num_fields()) {
    return std::unexpected(TeralithError::schema_error(
        "The term names field " + std::to_string(term.field().field_id()) + ", which the schema does not have"));
  }
  // Documents only: a delete needs neither frequencies nor positions.
  BoxedWeight weight = FW_TRY(TermQuery(term, IndexRecordOption::Basic).weight(EnableScoring::disabled(schema)));
  return std::shared_ptr<const Weight>(std::move(weight));
}

}  // namespace teralith
