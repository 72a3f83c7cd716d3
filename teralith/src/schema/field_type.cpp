/*
 * Maps field kinds to their names and term types, and answers what a field's options mean for
 * indexing and storage. A FieldType pairs a kind with one options object; the factories set both
 * together, and the queries ask the typed accessors in turn until one returns a non-null pointer.
 * The kind is still needed, because several kinds share an options type. FieldEntry adds a name,
 * checked when a text entry is built.
 */
#include "teralith/schema/field_type.hpp"

#include "teralith/schema/field_entry.hpp"
#include "teralith/schema/term_type.hpp"
#include "heldbytes/panic.hpp"
#include "teralith_common/debug_text.hpp"

namespace teralith {

// Unknown codes give an empty result and no default, so the caller has to handle a code that is
// not listed.
std::optional<TermType> term_type_from_code(uint8_t code) {
  switch (code) {
    case 's': return TermType::Str;
    case 'u': return TermType::U64;
    case 'i': return TermType::I64;
    case 'f': return TermType::F64;
    case 'o': return TermType::Bool;
    case 'd': return TermType::Date;
    case 'h': return TermType::Facet;
    case 'b': return TermType::Bytes;
    case 'j': return TermType::Json;
    case 'p': return TermType::IpAddr;
    default: return std::nullopt;
  }
}

std::string_view term_type_name(TermType t) {
  switch (t) {
    case TermType::Str: return "Str";
    case TermType::U64: return "U64";
    case TermType::I64: return "I64";
    case TermType::F64: return "F64";
    case TermType::Bool: return "Bool";
    case TermType::Date: return "Date";
    case TermType::Facet: return "Facet";
    case TermType::Bytes: return "Bytes";
    case TermType::Json: return "Json";
    case TermType::IpAddr: return "IpAddr";
  }
  // Reached only for a value outside the enumerators; the switch has no default, which lets the
  // compiler warn when a new type is not handled.
  return "Str";
}

// These tags differ from the names of field_type_kind_name(): Kind::Str is "text" here but "Str"
// there, and JsonObject is "json_object". The two tables can't stand in for each other.
std::string_view field_type_tag(FieldType::Kind kind) {
  using K = FieldType::Kind;
  switch (kind) {
    case K::Str: return "text";
    case K::U64: return "u64";
    case K::I64: return "i64";
    case K::F64: return "f64";
    case K::Bool: return "bool";
    case K::Date: return "date";
    case K::Facet: return "facet";
    case K::Bytes: return "bytes";
    case K::JsonObject: return "json_object";
    case K::IpAddr: return "ip_addr";
  }
  return "text";
}

std::string_view field_type_kind_name(FieldType::Kind kind) {
  using K = FieldType::Kind;
  switch (kind) {
    case K::Str: return "Str";
    case K::U64: return "U64";
    case K::I64: return "I64";
    case K::F64: return "F64";
    case K::Bool: return "Bool";
    case K::Date: return "Date";
    case K::Facet: return "Facet";
    case K::Bytes: return "Bytes";
    case K::JsonObject: return "JsonObject";
    case K::IpAddr: return "IpAddr";
  }
  return "Str";
}

// The kind must match the options type, since the queries below look at the options while
// value_type() looks at the kind. U64, I64, F64 and Bool all carry NumericOptions, so only the
// kind tells them apart.
FieldType FieldType::str(TextOptions o) { return FieldType(Kind::Str, std::move(o)); }
FieldType FieldType::u64(NumericOptions o) { return FieldType(Kind::U64, o); }
FieldType FieldType::i64(NumericOptions o) { return FieldType(Kind::I64, o); }
FieldType FieldType::f64(NumericOptions o) { return FieldType(Kind::F64, o); }
FieldType FieldType::boolean(NumericOptions o) { return FieldType(Kind::Bool, o); }
FieldType FieldType::date(DateOptions o) { return FieldType(Kind::Date, o); }
FieldType FieldType::facet(FacetOptions o) { return FieldType(Kind::Facet, o); }
FieldType FieldType::bytes(BytesOptions o) { return FieldType(Kind::Bytes, o); }
FieldType FieldType::json_object(JsonObjectOptions o) { return FieldType(Kind::JsonObject, std::move(o)); }
FieldType FieldType::ip_addr(IpAddrOptions o) { return FieldType(Kind::IpAddr, o); }

TermType FieldType::value_type() const {
  using K = Kind;
  switch (kind_) {
    case K::Str: return TermType::Str;
    case K::U64: return TermType::U64;
    case K::I64: return TermType::I64;
    case K::F64: return TermType::F64;
    case K::Bool: return TermType::Bool;
    case K::Date: return TermType::Date;
    case K::Facet: return TermType::Facet;
    case K::Bytes: return TermType::Bytes;
    case K::JsonObject: return TermType::Json;
    case K::IpAddr: return TermType::IpAddr;
  }
  return TermType::Str;
}

// Text and JSON fields are indexed when their indexing settings are present, and the other kinds
// use a flag. Facets have no such choice and are indexed in any case.
bool FieldType::is_indexed() const {
  if (const auto* o = text_options()) return o->indexing.has_value();
  if (const auto* o = numeric_options()) return o->indexed;
  if (const auto* o = date_options()) return o->indexed;
  if (facet_options()) return true;
  if (const auto* o = bytes_options()) return o->indexed;
  if (const auto* o = json_object_options()) return o->indexing.has_value();
  if (const auto* o = ip_addr_options()) return o->indexed;
  return false;
}

// Bytes and IP address fields report field norms from their own flag alone, numeric and
// date fields only when they are indexed too: stored indexes rely on the difference.
bool FieldType::has_fieldnorms() const {
  // Text needs both the indexing settings and the flag inside them, so a text field that is not
  // indexed reports no field norms.
  if (const auto* o = text_options()) return o->indexing && o->indexing->fieldnorms;
  if (const auto* o = numeric_options()) return o->fieldnorms && o->indexed;
  if (const auto* o = date_options()) return o->fieldnorms && o->indexed;
  // Facet and JSON fields report none even when they are indexed.
  if (facet_options()) return false;
  if (const auto* o = bytes_options()) return o->fieldnorms;
  if (json_object_options()) return false;
  if (const auto* o = ip_addr_options()) return o->fieldnorms;
  return false;
}

bool FieldType::is_stored() const {
  // Each options type in the variant needs a stored member, or this does not compile.
  return std::visit([](const auto& o) { return o.stored; }, options_);
}

std::optional<IndexRecordOption> FieldType::index_record_option() const {
  // Three outcomes: a null pointer means the kind has no text indexing settings, so an indexed
  // field gets Basic; a pointer to an empty optional means text or JSON that is not indexed;
  // otherwise the settings name the record option.
  if (const auto* indexing = indexing_options()) {
    if (!indexing->has_value()) return std::nullopt;
    return (*indexing)->record;
  }
  if (is_indexed()) return IndexRecordOption::Basic;
  return std::nullopt;
}

// The pointer leads into this object's own options, so it must not outlive the FieldType.
const std::optional<TextFieldIndexing>* FieldType::indexing_options() const {
  if (const auto* o = text_options()) return &o->indexing;
  if (const auto* o = json_object_options()) return &o->indexing;
  return nullptr;
}

std::string FieldType::debug() const {
  const std::string options = std::visit([](const auto& o) { return o.debug(); }, options_);
  return std::string(field_type_kind_name(kind_)) + "(" + options + ")";
}

// Only the first character is restricted: "-title" is refused and "sub-title" is accepted.
bool is_valid_field_name(std::string_view name) { return !name.empty() && name.front() != '-'; }

FieldEntry FieldEntry::new_text(std::string name, TextOptions options) {
  // A bad name is treated as a programming error and panics. The check has to come before the name
  // is moved into the entry.
  if (!is_valid_field_name(name)) heldbytes::panic("assertion failed: is_valid_field_name(&field_name)");
  return FieldEntry(std::move(name), FieldType::str(std::move(options)));
}

std::string FieldEntry::debug() const {
  return "FieldEntry { name: " + common::debug_quoted(name_) + ", field_type: " + field_type_.debug() + " }";
}

}  // namespace teralith
