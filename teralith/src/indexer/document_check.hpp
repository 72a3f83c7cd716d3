#pragma once

// The check a document passes before the index writer stamps it: every value names a
// field of the schema and has a kind the field takes. A document that fails is refused
// alone, on the caller's thread, before it can leave a segment half-written.
//
// Thread safety: pure function.

#include "teralith/error.hpp"
#include "teralith/schema/compact_doc.hpp"
#include "teralith/schema/schema.hpp"

namespace teralith {

// InvalidArgument "Field <debug> is not in the schema." for an unknown field; SchemaError
// "Expected a <kind> for field \"<name>\"" for a value of the wrong kind (text fields
// skip values they cannot index, JSON fields take any value).
Result<void> check_document(const Schema& schema, const CompactDoc& document);

}  // namespace teralith
