// The schema's JSON form, as kept under "schema" in the index's meta file.
//
// Layout: an array with one object per field in field-number order; each object has
// "name", "type" (its JSON tag: "text", "u64", "i64", "f64", "bool", "date", "facet",
// "bytes", "json_object", "ip_addr") and "options", in this order. Option objects list
// their keys in their records' order:
//   text:        "indexing" (left out when absent), "stored", "fast", "coerce" (left out when false)
//     indexing:  "record" ("basic" | "freq" | "position"), "fieldnorms", "tokenizer"
//     fast:      a boolean, or {"with_tokenizer": name}
//   numeric:     "indexed", "fieldnorms", "fast", "stored", "coerce" (left out when false)
//   date:        "indexed", "fieldnorms", "fast", "stored", "precision"
//                ("seconds" | "milliseconds" | "microseconds" | "nanoseconds")
//   bytes:       "indexed", "fieldnorms", "fast", "stored"
//   ip_addr:     "fast", "stored", "indexed", "fieldnorms"
//   facet:       "stored"
//   json_object: "stored", "indexing" (null when absent), "fast", "expand_dots_enabled"
//
// Reading is strict about what it needs and lenient about order: keys in any order,
// unknown keys ignored, a repeated key refused, missing keys defaulted or refused per
// record, with the JSON reader's message forms. Field names are taken as stored; a name
// that appears twice is refused.
//
// Thread safety: pure functions.

#pragma once

#include <expected>

#include "strict_json/json.hpp"
#include "teralith/schema/schema.hpp"

namespace teralith {

strict_json::Value schema_to_json(const Schema& schema);
std::expected<Schema, strict_json::Error> schema_from_json(const strict_json::Value& value);

}  // namespace teralith
