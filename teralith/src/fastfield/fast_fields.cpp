/*
 * Turns document values into typed columns while indexing, and finds those columns again by field
 * name when reading. The writer is set up from the schema, then takes documents in order and uses
 * its running count as the document id. Plain fields go to one column named after the field, while
 * JSON fields spread over one column name per path. The readers first resolve a name to a column
 * name, then pick among the columns stored under it by type. Both sides rely on fast_field_column
 * to decide whether a field takes part.
 */
#include "teralith/fastfield/fast_fields.hpp"

#include <algorithm>

#include "teralith/tokenizer/tokenized_string.hpp"
#include "teralith_common/debug_text.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

using columnar::ColumnType;
using columnar::NumericalValue;

namespace {

// Remaining depth of the entries of a JSON field's top-level object.
constexpr uint32_t kJsonDepthLimit = 20;

// Gives the fast options for text and JSON fields, the two kinds whose strings may be tokenized,
// and null for the rest.
const FastFieldTextOptions* text_fast_options(const FieldType& type) {
  if (const TextOptions* t = type.text_options()) return &t->fast;
  if (const JsonObjectOptions* j = type.json_object_options()) return &j->fast;
  return nullptr;
}

// Cuts a timestamp down to a whole number of units. With Seconds, 1,999,999,999 becomes
// 1,000,000,000 and -1,500,000,000 becomes -1,000,000,000, so times before the epoch move later,
// not earlier.
int64_t truncate_to_precision(int64_t nanos, common::DateTimePrecision precision) {
  int64_t unit = 1;
  switch (precision) {
    case common::DateTimePrecision::Seconds: unit = 1'000'000'000; break;
    case common::DateTimePrecision::Milliseconds: unit = 1'000'000; break;
    case common::DateTimePrecision::Microseconds: unit = 1'000; break;
    case common::DateTimePrecision::Nanoseconds: unit = 1; break;
  }
  return nanos / unit * unit;  // C++ division truncates toward zero
}

}  // namespace

// Returns whether the field is fast and which column type it has. The type is filled in even when
// the flag is false, so callers must test the flag first.
std::pair<bool, std::optional<ColumnType>> fast_field_column(const FieldType& type) {
  using K = FieldType::Kind;
  switch (type.kind()) {
    case K::Str: return {type.text_options()->fast.enabled(), ColumnType::Str};
    case K::U64: return {type.numeric_options()->fast, ColumnType::U64};
    case K::I64: return {type.numeric_options()->fast, ColumnType::I64};
    case K::F64: return {type.numeric_options()->fast, ColumnType::F64};
    case K::Bool: return {type.numeric_options()->fast, ColumnType::Bool};
    case K::Date: return {type.date_options()->fast, ColumnType::DateTime};
    // Facets have no switch of their own here: they are fast in every schema and stored as
    // strings.
    case K::Facet: return {true, ColumnType::Str};
    case K::Bytes: return {type.bytes_options()->fast, ColumnType::Bytes};
    // A JSON field has no single type, since each path takes its type from the values found there.
    case K::JsonObject: return {type.json_object_options()->fast.enabled(), std::nullopt};
    case K::IpAddr: return {type.ip_addr_options()->fast, ColumnType::IpAddr};
  }
  return {false, std::nullopt};
}

Result<FastFieldsWriter> FastFieldsWriter::from_schema_and_tokenizer_manager(const Schema& schema,
                                                                           const TokenizerManager& manager) {
  FastFieldsWriter w;
  const size_t n = schema.num_fields();
  // These vectors run parallel and are indexed by field id. A name left empty marks a field that
  // is not fast, which add_document uses to skip it.
  w.names_.resize(n);
  w.tokenizers_.resize(n);
  w.precisions_.resize(n, common::DateTimePrecision::Seconds);
  w.expand_dots_.resize(n, false);
  for (size_t f = 0; f < n; ++f) {
    const FieldEntry& entry = schema.fields()[f];
    const FieldType& type = entry.field_type();
    const auto [fast, column_type] = fast_field_column(type);
    if (!fast) continue;
    w.names_[f] = entry.name();
    if (const DateOptions* d = type.date_options()) w.precisions_[f] = d->precision;
    if (const JsonObjectOptions* j = type.json_object_options()) w.expand_dots_[f] = j->expand_dots_enabled;
    // An unknown tokenizer name fails the whole setup here, before any document is recorded.
    // Without a configured name the slot stays empty and text is stored untokenized.
    if (const FastFieldTextOptions* t = text_fast_options(type); t && t->with_tokenizer()) {
      auto analyzer = manager.get(*t->with_tokenizer());
      if (!analyzer) {
        return std::unexpected(
            TeralithError::invalid_argument("Tokenizer " + common::debug_quoted(*t->with_tokenizer()) + " not found"));
      }
      w.tokenizers_[f] = std::move(*analyzer);
    }
    // Registers the type up front for fields that have a fixed one. JSON fields are passed over,
    // as their columns are known only once values arrive.
    if (column_type) {
      w.columnar_.record_column_type(entry.name(), *column_type, type.kind() == FieldType::Kind::Facet);
    }
  }
  return w;
}

// Without a tokenizer the whole text becomes one value. With one, every token becomes a value of
// the same document, so a text with three tokens adds three values and a text with none adds
// nothing.
void FastFieldsWriter::record_text(const std::string& column, uint32_t field, std::string_view text) {
  if (!tokenizers_[field]) return columnar_.record_str(num_docs_, column, text);
  BoxTokenStream stream = tokenizers_[field]->token_stream(text);
  while (stream.advance()) columnar_.record_str(num_docs_, column, stream.token().text);
}

// Sends one value to the column call that fits its kind. It goes by the kind of the value and does
// not compare it with the field's declared type.
void FastFieldsWriter::record_value(const std::string& column, uint32_t field, const ValueView& value) {
  const columnar::DocId doc = num_docs_;
  switch (value.kind()) {
    case ValueKind::Null: return;
    case ValueKind::Str: return record_text(column, field, *value.as_str());
    case ValueKind::PreTokStr:
      // The text was tokenized beforehand, so its tokens are stored as they are and the field's
      // own tokenizer is not applied.
      for (const Token& t : value.as_pre_tok_str()->tokens) columnar_.record_str(doc, column, t.text);
      return;
    case ValueKind::U64: return columnar_.record_numerical(doc, column, NumericalValue::from_u64(*value.as_u64()));
    case ValueKind::I64: return columnar_.record_numerical(doc, column, NumericalValue::from_i64(*value.as_i64()));
    case ValueKind::F64: return columnar_.record_numerical(doc, column, NumericalValue::from_f64(*value.as_f64()));
    case ValueKind::Bool: return columnar_.record_bool(doc, column, *value.as_bool());
    case ValueKind::Date:
      return columnar_.record_datetime(
          doc, column, truncate_to_precision(value.as_date()->into_timestamp_nanos(), precisions_[field]));
    case ValueKind::Facet: return columnar_.record_str(doc, column, *value.as_facet());
    case ValueKind::Bytes: return columnar_.record_bytes(doc, column, *value.as_bytes());
    case ValueKind::IpAddr: return columnar_.record_ip_addr(doc, column, value.as_ip_addr()->octets);
    case ValueKind::Array:
      // Nested arrays are flattened: [1, [2, 3]] records three values for the same document in the
      // same column.
      for (auto it = *value.as_array(); auto element = it.next();) record_value(column, field, *element);
      return;
    case ValueKind::Object: {
      // The path buffer is a member reused between values, so it has to be emptied before a new
      // object starts.
      json_path_.clear();
      // Dot expansion is off while the field name is pushed, then set to the field's option, so
      // the option governs the keys inside the object but not the field name itself.
      json_path_.set_expand_dots(false);
      json_path_.push(column);
      json_path_.set_expand_dots(expand_dots_[field]);
      for (auto it = *value.as_object(); auto entry = it.next();) {
        json_path_.push(entry->first);
        record_json_value(field, entry->second, kJsonDepthLimit);
        // Each push needs its pop, or the next sibling key would be recorded below this one.
        json_path_.pop();
      }
      return;
    }
  }
}

// Facets, bytes, addresses and pre-tokenized text have no column form inside a JSON
// field; they are skipped.
void FastFieldsWriter::record_json_value(uint32_t field, const ValueView& value, uint32_t depth) {
  // Every array or object level uses up one unit of depth. Starting from 20, a value inside 19
  // nested containers is still recorded, and one inside 20 is dropped without an error.
  if (depth == 0) return;
  const columnar::DocId doc = num_docs_;
  // Names the path of the current value; the scalar cases use it before any further key is pushed.
  const std::string& column = json_path_.as_str();
  switch (value.kind()) {
    case ValueKind::Str: return record_text(column, field, *value.as_str());
    case ValueKind::U64: return columnar_.record_numerical(doc, column, NumericalValue::from_u64(*value.as_u64()));
    case ValueKind::I64: return columnar_.record_numerical(doc, column, NumericalValue::from_i64(*value.as_i64()));
    case ValueKind::F64: return columnar_.record_numerical(doc, column, NumericalValue::from_f64(*value.as_f64()));
    case ValueKind::Bool: return columnar_.record_bool(doc, column, *value.as_bool());
    // Dates inside JSON keep their full nanosecond value; the precision setting is applied only in
    // record_value.
    case ValueKind::Date: return columnar_.record_datetime(doc, column, value.as_date()->into_timestamp_nanos());
    case ValueKind::Array:
      // Array elements add nothing to the path, so {"a": [1, 2]} records both numbers under the
      // path of a.
      for (auto it = *value.as_array(); auto element = it.next();) record_json_value(field, *element, depth - 1);
      return;
    case ValueKind::Object:
      for (auto it = *value.as_object(); auto entry = it.next();) {
        json_path_.push(entry->first);
        record_json_value(field, entry->second, depth - 1);
        json_path_.pop();
      }
      return;
    // Nulls end up here as well and leave no value behind.
    default: return;
  }
}

Result<void> FastFieldsWriter::add_document(const CompactDoc& doc) {
  for (const auto& [field, value] : doc.field_values()) {
    const uint32_t f = field.field_id();
    // The range check comes first because the document may carry field ids beyond the schema the
    // writer was built from.
    if (f >= names_.size() || !names_[f]) continue;
    record_value(*names_[f], f, value.as_value());
  }
  // Counts the document even if it had no fast values, which keeps later ids in step with the
  // order of the calls.
  ++num_docs_;
  return {};
}

Result<FastFieldReaders> FastFieldReaders::open(const common::FileSlice& fast_file, Schema schema) {
  auto reader = FW_TRY(columnar::ColumnarReader::open_inner(fast_file));
  return FastFieldReaders(std::make_shared<const columnar::ColumnarReader>(std::move(reader)), std::move(schema));
}

// Maps a user-facing name to a stored column name. An unknown field yields an empty optional,
// while a known field that is not fast yields an error, so callers can tell a missing column from
// a wrong schema.
Result<std::optional<std::string>> FastFieldReaders::resolve_field(std::string_view name) const {
  const auto found = schema_.find_field(name);
  if (!found) return std::optional<std::string>();
  const auto [field, rest] = *found;
  const FieldEntry& entry = schema_.get_field_entry(field);
  const bool is_json = entry.field_type().kind() == FieldType::Kind::JsonObject;
  // Only JSON fields can have a path behind the field name. This is tested before the fast flag,
  // so such a name counts as not found rather than as an error.
  if (!is_json && !rest.empty()) return std::optional<std::string>();
  if (!fast_field_column(entry.field_type()).first) {
    return std::unexpected(
        TeralithError::invalid_argument("Field " + common::debug_quoted(name) + " is not configured as fast field"));
  }
  if (rest.empty()) return std::optional<std::string>(entry.name());
  // The path is encoded with the field's own dot expansion option, the same one the writer applied
  // to the keys.
  return std::optional<std::string>(
      json_path_column_name(entry.name(), rest, entry.field_type().json_object_options()->expand_dots_enabled));
}

Result<std::optional<columnar::DynamicColumnHandle>> FastFieldReaders::dynamic_column_handle(
    std::string_view name, ColumnType type) const {
  const auto column = FW_TRY(resolve_field(name));
  if (!column) return std::optional<columnar::DynamicColumnHandle>();
  auto handles = FW_TRY(columnar_->read_columns(*column));
  // One name can hold columns of several types, for example a JSON path that is a number in one
  // document and a string in another, so the wanted type is searched for.
  for (auto& handle : handles) {
    if (handle.column_type() == type) return std::optional<columnar::DynamicColumnHandle>(std::move(handle));
  }
  return std::optional<columnar::DynamicColumnHandle>();
}

Result<std::optional<columnar::DynamicColumn>> FastFieldReaders::open_column(std::string_view name,
                                                                            ColumnType type) const {
  const auto handle = FW_TRY(dynamic_column_handle(name, type));
  if (!handle) return std::optional<columnar::DynamicColumn>();
  auto opened = FW_TRY(handle->open());
  return std::optional<columnar::DynamicColumn>(std::move(opened));
}

Result<std::optional<columnar::StrColumn>> FastFieldReaders::str(std::string_view name) const {
  const auto column = FW_TRY(open_column(name, ColumnType::Str));
  return column ? column->as_str() : std::nullopt;
}

Result<std::optional<columnar::BytesColumn>> FastFieldReaders::bytes(std::string_view name) const {
  const auto column = FW_TRY(open_column(name, ColumnType::Bytes));
  return column ? column->as_bytes() : std::nullopt;
}

// Opens the first column under the name whose type is allowed, viewed as u64. The column type is
// returned too, because the caller needs it to interpret the raw numbers. No list admits every
// type, whereas an empty list admits none.
Result<std::optional<std::pair<columnar::Column<uint64_t>, ColumnType>>> FastFieldReaders::u64_lenient_for_type(
    const std::optional<std::vector<ColumnType>>& allowed, std::string_view name) const {
  using Found = std::optional<std::pair<columnar::Column<uint64_t>, ColumnType>>;
  const auto column = FW_TRY(resolve_field(name));
  if (!column) return Found();
  const auto handles = FW_TRY(columnar_->read_columns(*column));
  for (const auto& handle : handles) {
    if (allowed && std::find(allowed->begin(), allowed->end(), handle.column_type()) == allowed->end()) continue;
    // A column that fails to open ends the search with its error; later candidates are not tried.
    auto opened = handle.open_u64_lenient();
    if (!opened) return std::unexpected(TeralithError(opened.error()));
    return Found(std::in_place, std::move(*opened), handle.column_type());
  }
  return Found();
}

}  // namespace teralith
