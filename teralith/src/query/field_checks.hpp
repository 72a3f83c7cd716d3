#pragma once

// What the query layer asks of a field's type: whether it is a fast field (a column), and
// the schema's entry found by a name.
//
// Thread safety: pure functions.

#include "teralith/schema/field_type.hpp"

namespace teralith::query {

// Text and JSON fields when their fast option is on; numeric, date, bytes and IP-address
// fields by their flag; facets always.
inline bool is_fast_field(const FieldType& type) {
  if (const auto* o = type.text_options()) return o->fast.enabled();
  if (const auto* o = type.json_object_options()) return o->fast.enabled();
  if (const auto* o = type.numeric_options()) return o->fast;
  if (const auto* o = type.date_options()) return o->fast;
  if (const auto* o = type.bytes_options()) return o->fast;
  if (const auto* o = type.ip_addr_options()) return o->fast;
  return type.facet_options() != nullptr;
}

}  // namespace teralith::query
