#include "indexer/document_check.hpp"

namespace teralith {

namespace {

bool accepts(FieldType::Kind field, ValueKind value) {
  switch (field) {
    case FieldType::Kind::Str:
    case FieldType::Kind::JsonObject:
      return true;
    case FieldType::Kind::U64:
      return value == ValueKind::U64;
    case FieldType::Kind::I64:
      return value == ValueKind::I64;
    case FieldType::Kind::F64:
      return value == ValueKind::F64;
    case FieldType::Kind::Bool:
      return value == ValueKind::Bool;
    case FieldType::Kind::Date:
      return value == ValueKind::Date;
    case FieldType::Kind::Facet:
      return value == ValueKind::Facet;
    case FieldType::Kind::Bytes:
      return value == ValueKind::Bytes;
    case FieldType::Kind::IpAddr:
      return value == ValueKind::IpAddr;
  }
  return false;
}

}  // namespace

Result<void> check_document(const Schema& schema, const CompactDoc& document) {
  for (const auto& [field, value] : document.field_values()) {
    if (field.field_id() >= schema.num_fields()) {
      return std::unexpected(TeralithError::invalid_argument("Field " + field.debug() + " is not in the schema."));
    }
    const FieldEntry& entry = schema.get_field_entry(field);
    const FieldType::Kind kind = entry.field_type().kind();
    if (!accepts(kind, value.as_value().kind())) {
      return std::unexpected(TeralithError::schema_error("Expected a " + std::string(field_type_kind_name(kind)) +
                                                         " for field \"" + entry.name() + "\""));
    }
  }
  return {};
}

}  // namespace teralith
