// FieldType: the kind of a field together with its options.
//
// Thread safety: a plain value.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "teralith/schema/bytes_options.hpp"
#include "teralith/schema/date_time_options.hpp"
#include "teralith/schema/facet_options.hpp"
#include "teralith/schema/ip_options.hpp"
#include "teralith/schema/json_object_options.hpp"
#include "teralith/schema/numeric_options.hpp"
#include "teralith/schema/term_type.hpp"
#include "teralith/schema/text_options.hpp"

namespace teralith {

class FieldType {
 public:
  // In the order of declaration; the JSON tags are "text", "u64", "i64", "f64", "bool",
  // "date", "facet", "bytes", "json_object", "ip_addr".
  enum class Kind : uint8_t { Str, U64, I64, F64, Bool, Date, Facet, Bytes, JsonObject, IpAddr };

  // Out of line: inlined into callers, GCC 12 warns about the empty optionals inside the
  // options (a false "may be used uninitialized").
  static FieldType str(TextOptions o);
  static FieldType u64(NumericOptions o);
  static FieldType i64(NumericOptions o);
  static FieldType f64(NumericOptions o);
  static FieldType boolean(NumericOptions o);
  static FieldType date(DateOptions o);
  static FieldType facet(FacetOptions o);
  static FieldType bytes(BytesOptions o);
  static FieldType json_object(JsonObjectOptions o);
  static FieldType ip_addr(IpAddrOptions o);

  Kind kind() const { return kind_; }
  // The type code of this field's values in terms.
  TermType value_type() const;

  // The options of the matching kinds, else nullptr.
  const TextOptions* text_options() const { return std::get_if<TextOptions>(&options_); }
  const NumericOptions* numeric_options() const { return std::get_if<NumericOptions>(&options_); }
  const DateOptions* date_options() const { return std::get_if<DateOptions>(&options_); }
  const FacetOptions* facet_options() const { return std::get_if<FacetOptions>(&options_); }
  const BytesOptions* bytes_options() const { return std::get_if<BytesOptions>(&options_); }
  const JsonObjectOptions* json_object_options() const { return std::get_if<JsonObjectOptions>(&options_); }
  const IpAddrOptions* ip_addr_options() const { return std::get_if<IpAddrOptions>(&options_); }

  bool is_indexed() const;
  bool has_fieldnorms() const;
  bool is_stored() const;
  // The postings detail of an indexed field: from the indexing options for text and JSON
  // fields, Basic for the other indexed kinds, none when not indexed.
  std::optional<IndexRecordOption> index_record_option() const;
  // The text or JSON field's indexing options, else none.
  const std::optional<TextFieldIndexing>* indexing_options() const;

  // `Str(TextOptions { … })`.
  std::string debug() const;
  friend bool operator==(const FieldType&, const FieldType&) = default;

 private:
  using Options = std::variant<TextOptions, NumericOptions, DateOptions, FacetOptions, BytesOptions,
                               JsonObjectOptions, IpAddrOptions>;
  FieldType(Kind kind, Options options) : kind_(kind), options_(std::move(options)) {}
  Kind kind_;
  Options options_;
};

// "text", "u64", …, "ip_addr".
std::string_view field_type_tag(FieldType::Kind kind);
// "Str", "U64", …, "IpAddr".
std::string_view field_type_kind_name(FieldType::Kind kind);

}  // namespace teralith
