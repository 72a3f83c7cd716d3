/*
 * Walks a document's field values in order and stops at the first one that does not fit. The kind
 * of the field picks the test: text only adds to a running count of positions, JSON is searched
 * recursively for kinds it cannot hold, and the rest must match the field's kind exactly. Length
 * limits come last and concern indexed fields alone, since they protect the size of a term.
 */
#include "indexer/document_check.hpp"

#include <algorithm>
#include <string>

#include "postings/indexing_term.hpp"
#include "postings/postings_writer.hpp"
#include "teralith_common/debug_text.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
namespace {

// Positions are stored plus one in 32 bits.
constexpr uint64_t kMaxPositions = UINT32_MAX - 1;

std::string quoted_name(const FieldEntry& entry) { return common::debug_quoted(entry.name()); }

// Str and JsonObject have no single matching kind; check_value returns for both before it gets
// here, so their Null is not compared with a value.
ValueKind expected_kind(FieldType::Kind kind) {
  using K = FieldType::Kind;
  switch (kind) {
    case K::U64: return ValueKind::U64;
    case K::I64: return ValueKind::I64;
    case K::F64: return ValueKind::F64;
    case K::Bool: return ValueKind::Bool;
    case K::Date: return ValueKind::Date;
    case K::Facet: return ValueKind::Facet;
    case K::Bytes: return ValueKind::Bytes;
    case K::IpAddr: return ValueKind::IpAddr;
    case K::Str:
    case K::JsonObject: break;
  }
  return ValueKind::Null;
}

// The field's own value is at depth 1 and each array or object adds one. At the limit of 128, a
// value at depth 128 passes and one at 129 is refused before its contents are visited, which also
// bounds the recursion.
Result<void> check_json(const FieldEntry& entry, const ValueView& value, uint32_t depth) {
  if (depth > kMaxJsonDepth) {
    return std::unexpected(TeralithError::schema_error("The JSON value of field " + quoted_name(entry) +
                                                       " is nested deeper than " + std::to_string(kMaxJsonDepth) +
                                                       " levels"));
  }
  switch (value.kind()) {
    case ValueKind::Array:
      for (auto it = *value.as_array(); auto element = it.next();) FW_TRY(check_json(entry, *element, depth + 1));
      return {};
    case ValueKind::Object:
      for (auto it = *value.as_object(); auto e = it.next();) FW_TRY(check_json(entry, e->second, depth + 1));
      return {};
    case ValueKind::Facet:
    case ValueKind::Bytes:
    case ValueKind::IpAddr:
    case ValueKind::PreTokStr:
      return std::unexpected(TeralithError::schema_error("The JSON field " + quoted_name(entry) +
                                                         " cannot hold facets, bytes, IP addresses or pre-tokenized "
                                                         "text"));
    default: return {};
  }
}

Result<void> too_long(const FieldEntry& entry, std::string_view what, size_t len, size_t max) {
  return std::unexpected(TeralithError::invalid_argument(std::string(what) + " of " + std::to_string(len) +
                                                         " bytes in field " + quoted_name(entry) +
                                                         " is longer than the " + std::to_string(max) +
                                                         " bytes one term can hold"));
}

// The positions a text value can take up, its gap included: no more tokens than bytes
// for analyzed text; the last position given for pre-tokenized text.
uint64_t text_positions(const ValueView& value) {
  // The extra one is the gap: "abc" counts as 4. This is an upper bound found without running the
  // tokenizer.
  if (auto text = value.as_str()) return text->size() + 1;
  uint64_t end = 0;
  if (const PreTokenizedString* pre = value.as_pre_tok_str()) {
    for (const Token& t : pre->tokens) {
      // Clamping both parts keeps the 64-bit sum from wrapping whatever the caller supplied, and
      // an oversized position still lands past the limit. A last token at position 5 with length 1
      // gives 6, or 7 with the gap.
      end = std::max<uint64_t>(end, std::min<uint64_t>(t.position, kMaxPositions) +
                                        std::min<uint64_t>(t.position_length, kMaxPositions));
    }
  }
  return end + 1;
}

// `positions` is carried across all values of the document, whatever text field they belong to, so
// many moderate texts can reach the limit together. A value that is not text in a text field adds
// just the gap.
Result<void> check_value(const FieldEntry& entry, const ValueView& value, uint64_t& positions) {
  const FieldType::Kind kind = entry.field_type().kind();
  if (kind == FieldType::Kind::Str) {
    positions += text_positions(value);
    if (positions > kMaxPositions) {
      return std::unexpected(TeralithError::invalid_argument("The text of field " + quoted_name(entry) +
                                                             " runs past the last position a segment can hold"));
    }
    return {};
  }
  if (kind == FieldType::Kind::JsonObject) return check_json(entry, value, 1);
  if (value.kind() != expected_kind(kind)) {
    return std::unexpected(TeralithError::schema_error("Expected a " + std::string(field_type_kind_name(kind)) +
                                                       " for field " + quoted_name(entry)));
  }
  if (!entry.is_indexed()) return {};
  // The field's head shares the term key with the bytes, so its length comes off the limit.
  if (auto bytes = value.as_bytes(); bytes && bytes->size() > kMaxTermKeyLen - IndexingTerm::kFieldHeadLen) {
    return too_long(entry, "A bytes value", bytes->size(), kMaxTermKeyLen - IndexingTerm::kFieldHeadLen);
  }
  if (auto facet = value.as_facet(); facet && facet->size() > MAX_TOKEN_LEN) {
    return too_long(entry, "A facet", facet->size(), MAX_TOKEN_LEN);
  }
  return {};
}

}  // namespace

Result<void> check_document(const Schema& schema, const CompactDoc& doc) {
  // Starts from zero for each document: the count covers this document alone, not what the segment
  // already holds.
  uint64_t positions = 0;
  for (const auto& [field, value] : doc.field_values()) {
    if (field.field_id() >= schema.num_fields()) {
      return std::unexpected(TeralithError::schema_error("The document has a value for field " +
                                                         std::to_string(field.field_id()) +
                                                         ", which the schema does not have"));
    }
    FW_TRY(check_value(schema.get_field_entry(field), value.as_value(), positions));
  }
  return {};
}

}  // namespace teralith
