#pragma once

// Whether a document fits the schema and the limits of the segment format, checked
// before any of it is indexed, so that a bad document is refused alone and the segment
// being built stays sound.
//
// Refused (SchemaError unless noted):
//   - a value for a field the schema does not have;
//   - in a u64, i64, f64, bool, date, bytes, IP-address or facet field, a value of
//     another kind: "Expected a {type} for field \"{name}\"" (text fields skip values
//     that are not text instead);
//   - inside a JSON field, a facet, bytes, IP-address or pre-tokenized value, or nesting
//     deeper than kMaxJsonDepth levels;
//   - (InvalidArgument) an indexed bytes value or a facet too long for one term, and
//     pre-tokenized text whose positions run past what a segment can hold.
//
// Thread safety: a pure function.

#include <cstdint>

#include "teralith/error.hpp"
#include "teralith/schema/compact_doc.hpp"
#include "teralith/schema/schema.hpp"

namespace teralith {

// As deep as the JSON reader lets documents be written.
inline constexpr uint32_t kMaxJsonDepth = 128;

Result<void> check_document(const Schema& schema, const CompactDoc& doc);

}  // namespace teralith
