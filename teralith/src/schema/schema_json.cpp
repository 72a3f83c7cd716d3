/*
 * Converts a schema to a JSON array of field objects and back. Each object has a name, a type tag
 * and an options record whose shape depends on the tag. Writing goes through options_to_json;
 * reading goes from schema_from_json to read_field_entry, then read_field_type, then one reader
 * for each options record. Readers return either the finished record or an error with its
 * position, and the first error ends the whole read. The keys and names written must stay the same
 * as those in the reading tables.
 */
#include "teralith/schema/schema_json.hpp"
#include "core/json_assign.hpp"
#include "teralith_common/try.hpp"

#include <array>
#include <string_view>

namespace teralith {

namespace json = strict_json;
using json::Error;
using json::Presence;
using json::Value;

namespace {

// What a reader gives back: the whole value or an error. A Step is the result for a single key,
// whose value the callback has already stored in a captured variable.
template <class T>
using JsonRead = std::expected<T, Error>;
using Step = std::expected<void, Error>;

// ---- Writing ----------------------------------------------------------------------------

Value indexing_to_json(const TextFieldIndexing& indexing) {
  Value o = Value::object();
  // Writes the stored name, which read_indexing looks up again in kRecordNames.
  o.set("record", Value(index_record_option_name(indexing.record)));
  o.set("fieldnorms", Value(indexing.fieldnorms));
  o.set("tokenizer", Value(indexing.tokenizer));
  return o;
}

// Takes one of two shapes that read_fast tells apart by JSON type: a plain boolean, or an object
// when a tokenizer is set. The enabled flag is not written in the second case.
Value fast_to_json(const FastFieldTextOptions& fast) {
  if (!fast.with_tokenizer()) return Value(fast.enabled());
  Value o = Value::object();
  o.set("with_tokenizer", Value(*fast.with_tokenizer()));
  return o;
}

// Uses the first accessor that gives a record, so the kind of the field decides the set of keys. A
// key added here also needs an entry in the matching reader's field table, where unknown keys are
// silently ignored.
Value options_to_json(const FieldType& type) {
  Value o = Value::object();
  if (const auto* t = type.text_options()) {
    // Left out when absent, while the JSON object branch below writes null. Reading accepts both
    // forms, as "indexing" is a defaulted key and null means absent.
    if (t->indexing) o.set("indexing", indexing_to_json(*t->indexing));
    o.set("stored", Value(t->stored));
    o.set("fast", fast_to_json(t->fast));
    // Written only when set, so fields without coercion have no such key; the reader marks it as
    // defaulted for that reason. The numeric branch does the same.
    if (t->coerce) o.set("coerce", Value(true));
  } else if (const auto* n = type.numeric_options()) {
    o.set("indexed", Value(n->indexed));
    o.set("fieldnorms", Value(n->fieldnorms));
    o.set("fast", Value(n->fast));
    o.set("stored", Value(n->stored));
    if (n->coerce) o.set("coerce", Value(true));
  } else if (const auto* d = type.date_options()) {
    o.set("indexed", Value(d->indexed));
    o.set("fieldnorms", Value(d->fieldnorms));
    o.set("fast", Value(d->fast));
    o.set("stored", Value(d->stored));
    // This name has to appear in kPrecisionNames, or the written schema cannot be read back.
    o.set("precision", Value(common::date_time_precision_name(d->precision)));
  } else if (const auto* b = type.bytes_options()) {
    o.set("indexed", Value(b->indexed));
    o.set("fieldnorms", Value(b->fieldnorms));
    o.set("fast", Value(b->fast));
    o.set("stored", Value(b->stored));
  } else if (const auto* ip = type.ip_addr_options()) {
    o.set("fast", Value(ip->fast));
    o.set("stored", Value(ip->stored));
    o.set("indexed", Value(ip->indexed));
    o.set("fieldnorms", Value(ip->fieldnorms));
  } else if (const auto* f = type.facet_options()) {
    o.set("stored", Value(f->stored));
  } else if (const auto* j = type.json_object_options()) {
    o.set("stored", Value(j->stored));
    // The key is present even without indexing, as an explicit null.
    o.set("indexing", j->indexing ? indexing_to_json(*j->indexing) : Value::null());
    o.set("fast", fast_to_json(j->fast));
    o.set("expand_dots_enabled", Value(j->expand_dots_enabled));
  }
  return o;
}

// ---- Reading ----------------------------------------------------------------------------

// Where reading stopped after a whole value.
json::Position after(const Value& v) { return v.is_array() || v.is_object() ? v.close() : v.end(); }

// A unit enumeration written as its name. Gives the index of the name in `names`.
JsonRead<size_t> read_enum(const Value& v, std::span<const std::string_view> names) {
  // A value that is not a string is a type error, while a string that matches no name is an
  // unknown variant whose error lists the accepted names.
  if (!v.is_string()) return std::unexpected(json::invalid_type(v, "variant identifier"));
  for (size_t i = 0; i < names.size(); ++i) {
    // Exact and case-sensitive. The index is what callers cast to their enumeration, so the order
    // of the names carries meaning.
    if (names[i] == v.as_string()) return i;
  }
  return std::unexpected(json::unknown_variant(v.as_string(), names, v.end()));
}

// In the order of the IndexRecordOption enumerators, because read_indexing casts the index
// straight to that type.
constexpr std::array<std::string_view, 3> kRecordNames = {"basic", "freq", "position"};
// In the order of the DateTimePrecision enumerators, for the cast in read_date_options:
// "milliseconds" is index 1.
constexpr std::array<std::string_view, 4> kPrecisionNames = {"seconds", "milliseconds", "microseconds",
                                                             "nanoseconds"};
// In the order of FieldType::Kind, because read_field_entry casts the index: "date" is index 5 and
// must be the value of Kind::Date. A new kind needs its tag at the matching place.
constexpr std::array<std::string_view, 10> kTypeTags = {"text", "u64",   "i64",   "f64",         "bool",
                                                        "date", "facet", "bytes", "json_object", "ip_addr"};

// Reads a record in object form only; unknown keys are ignored.
Step read_object(const Value& v, std::string_view expecting, std::span<const json::Field> fields,
                 const json::FieldReader& read) {
  // Fixes the two choices shared by all records here: unknown keys are ignored, and the array form
  // of a record is refused.
  return json::read_record(v, expecting, fields, json::UnknownFields::Ignore, json::ArrayForm::Refuse, read);
}

// All three keys may be missing. The record starts from its own defaults, and the callback
// overwrites only the members whose keys it is called for.
JsonRead<TextFieldIndexing> read_indexing(const Value& v) {
  static constexpr json::Field kFields[] = {
      {"record", Presence::Defaulted}, {"fieldnorms", Presence::Defaulted}, {"tokenizer", Presence::Defaulted}};
  TextFieldIndexing out;
  auto r = read_object(v, "struct TextFieldIndexing", kFields, [&](size_t i, const Value& x) -> Step {
    // The number is the key's position in kFields, so the table and the cases must be reordered
    // together. All the readers below follow this pattern.
    switch (i) {
      case 0: {
        auto index = read_enum(x, kRecordNames);
        if (!index) return std::unexpected(std::move(index.error()));
        out.record = static_cast<IndexRecordOption>(*index);
        return {};
      }
      case 1: return assign(out.fieldnorms, json::read_bool(x));
      default: return assign(out.tokenizer, json::read_string(x));
    }
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return out;
}

// null means absent.
JsonRead<std::optional<TextFieldIndexing>> read_optional_indexing(const Value& v) {
  // Tested before the record reader, which would treat null as a value of the wrong type.
  if (v.is_null()) return std::optional<TextFieldIndexing>();
  auto indexing = read_indexing(v);
  if (!indexing) return std::unexpected(std::move(indexing.error()));
  return std::optional<TextFieldIndexing>(std::move(*indexing));
}

// Either a boolean or {"with_tokenizer": name}; anything else matches neither form.
JsonRead<FastFieldTextOptions> read_fast(const Value& v) {
  // The boolean form is settled here; whatever is left has to be the object form with its one
  // required key.
  if (v.is_bool()) return FastFieldTextOptions::is_enabled(v.as_bool());
  static constexpr json::Field kFields[] = {{"with_tokenizer", Presence::Required}};
  std::string tokenizer;
  auto r = read_object(v, "struct variant FastFieldTextOptions::EnabledWithTokenizer", kFields,
                       [&](size_t, const Value& x) { return assign(tokenizer, json::read_string(x)); });
  if (!r) {
    // Replaces the detailed error with one general message, since a failure means that neither
    // form matched. The position is the end of the whole value, not the spot inside it where
    // reading failed.
    return std::unexpected(json::custom("data did not match any variant of untagged enum FastFieldTextOptions", after(v)));
  }
  return FastFieldTextOptions::enabled_with_tokenizer(std::move(tokenizer));
}

// Reads a boolean that may be absent or null (the looser numeric and bytes records).
Step assign_optional_bool(std::optional<bool>& out, const Value& v) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  // Read into a local first, so that out changes only after the value has proved to be a boolean.
  bool b = false;
  FW_TRY(assign(b, json::read_bool(v)));
  out = b;
  return {};
}

// No key is required, so an empty object gives a record with its default settings.
JsonRead<TextOptions> read_text_options(const Value& v) {
  static constexpr json::Field kFields[] = {{"indexing", Presence::Defaulted},
                                            {"stored", Presence::Defaulted},
                                            {"fast", Presence::Defaulted},
                                            {"coerce", Presence::Defaulted}};
  TextOptions out;
  auto r = read_object(v, "struct TextOptions", kFields, [&](size_t i, const Value& x) -> Step {
    switch (i) {
      // Goes through the optional reader, so a null here is accepted as no indexing.
      case 0: return assign(out.indexing, read_optional_indexing(x));
      case 1: return assign(out.stored, json::read_bool(x));
      case 2: return assign(out.fast, read_fast(x));
      default: return assign(out.coerce, json::read_bool(x));
    }
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return out;
}

// Serves the u64, i64, f64 and bool kinds alike. Only "indexed" and "stored" are required.
JsonRead<NumericOptions> read_numeric_options(const Value& v) {
  static constexpr json::Field kFields[] = {{"indexed", Presence::Required},
                                            {"fieldnorms", Presence::Optional},
                                            {"fast", Presence::Defaulted},
                                            {"stored", Presence::Required},
                                            {"coerce", Presence::Defaulted}};
  NumericOptions out;
  // Kept apart from the record because its fallback depends on "indexed", which may come later in
  // the object.
  std::optional<bool> fieldnorms;
  auto r = read_object(v, "struct NumericOptionsDeser", kFields, [&](size_t i, const Value& x) -> Step {
    switch (i) {
      case 0: return assign(out.indexed, json::read_bool(x));
      case 1: return assign_optional_bool(fieldnorms, x);
      case 2: return assign(out.fast, json::read_bool(x));
      case 3: return assign(out.stored, json::read_bool(x));
      default: return assign(out.coerce, json::read_bool(x));
    }
  });
  if (!r) return std::unexpected(std::move(r.error()));
  // An absent or null "fieldnorms" follows "indexed": {"indexed":true,"stored":false} gives
  // fieldnorms true. An explicit false stays false.
  out.fieldnorms = fieldnorms.value_or(out.indexed);
  return out;
}

// Stricter than the numeric record: "fieldnorms" is required and must be a boolean, so it has no
// fallback to "indexed".
JsonRead<DateOptions> read_date_options(const Value& v) {
  static constexpr json::Field kFields[] = {{"indexed", Presence::Required},
                                            {"fieldnorms", Presence::Required},
                                            {"fast", Presence::Defaulted},
                                            {"stored", Presence::Required},
                                            {"precision", Presence::Defaulted}};
  DateOptions out;
  auto r = read_object(v, "struct DateOptions", kFields, [&](size_t i, const Value& x) -> Step {
    switch (i) {
      case 0: return assign(out.indexed, json::read_bool(x));
      case 1: return assign(out.fieldnorms, json::read_bool(x));
      case 2: return assign(out.fast, json::read_bool(x));
      case 3: return assign(out.stored, json::read_bool(x));
      default: {
        auto index = read_enum(x, kPrecisionNames);
        if (!index) return std::unexpected(std::move(index.error()));
        // Relies on kPrecisionNames being in enumerator order.
        out.precision = static_cast<DateTimePrecision>(*index);
        return {};
      }
    }
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return out;
}

// Shares the loose "fieldnorms" of the numeric record, but "fast" is required here and there is no
// "coerce" key.
JsonRead<BytesOptions> read_bytes_options(const Value& v) {
  static constexpr json::Field kFields[] = {{"indexed", Presence::Required},
                                            {"fieldnorms", Presence::Optional},
                                            {"fast", Presence::Required},
                                            {"stored", Presence::Required}};
  BytesOptions out;
  std::optional<bool> fieldnorms;
  auto r = read_object(v, "struct BytesOptionsDeser", kFields, [&](size_t i, const Value& x) -> Step {
    switch (i) {
      case 0: return assign(out.indexed, json::read_bool(x));
      case 1: return assign_optional_bool(fieldnorms, x);
      case 2: return assign(out.fast, json::read_bool(x));
      default: return assign(out.stored, json::read_bool(x));
    }
  });
  if (!r) return std::unexpected(std::move(r.error()));
  // Resolved only after the whole object was read, when "indexed" is known whatever the key order
  // was.
  out.fieldnorms = fieldnorms.value_or(out.indexed);
  return out;
}

// All four keys are required and must be booleans, so null is not accepted for "fieldnorms" as it
// is for numeric and bytes fields.
JsonRead<IpAddrOptions> read_ip_options(const Value& v) {
  static constexpr json::Field kFields[] = {{"fast", Presence::Required},
                                            {"stored", Presence::Required},
                                            {"indexed", Presence::Required},
                                            {"fieldnorms", Presence::Required}};
  IpAddrOptions out;
  auto r = read_object(v, "struct IpAddrOptions", kFields, [&](size_t i, const Value& x) -> Step {
    switch (i) {
      case 0: return assign(out.fast, json::read_bool(x));
      case 1: return assign(out.stored, json::read_bool(x));
      case 2: return assign(out.indexed, json::read_bool(x));
      default: return assign(out.fieldnorms, json::read_bool(x));
    }
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return out;
}

JsonRead<FacetOptions> read_facet_options(const Value& v) {
  static constexpr json::Field kFields[] = {{"stored", Presence::Required}};
  FacetOptions out;
  // With one key in the table, the callback has no need to look at the index.
  auto r = read_object(v, "struct FacetOptions", kFields,
                       [&](size_t, const Value& x) { return assign(out.stored, json::read_bool(x)); });
  if (!r) return std::unexpected(std::move(r.error()));
  return out;
}

// "stored" and "fast" are required. "indexing" may be missing or null, and "expand_dots_enabled"
// may be missing.
JsonRead<JsonObjectOptions> read_json_object_options(const Value& v) {
  static constexpr json::Field kFields[] = {{"stored", Presence::Required},
                                            {"indexing", Presence::Defaulted},
                                            {"fast", Presence::Required},
                                            {"expand_dots_enabled", Presence::Defaulted}};
  JsonObjectOptions out;
  auto r = read_object(v, "struct JsonObjectOptions", kFields, [&](size_t i, const Value& x) -> Step {
    switch (i) {
      case 0: return assign(out.stored, json::read_bool(x));
      case 1: return assign(out.indexing, read_optional_indexing(x));
      // Takes the same two forms as in a text field, a boolean or an object naming a tokenizer.
      case 2: return assign(out.fast, read_fast(x));
      default: return assign(out.expand_dots_enabled, json::read_bool(x));
    }
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return out;
}

// Joins a record reader to the FieldType factory for its kind. The factory is not called on an
// error, which passes through unchanged. It must take the record by value, as the pointer type
// says.
template <class Options>
JsonRead<FieldType> make_type(JsonRead<Options> options, FieldType (*make)(Options)) {
  if (!options) return std::unexpected(std::move(options.error()));
  return make(std::move(*options));
}

// Chooses the record shape from the kind. The four numeric kinds share one reader and differ only
// in the factory, so the kind is kept in the resulting type and not in the record.
JsonRead<FieldType> read_field_type(FieldType::Kind kind, const Value& options) {
  using K = FieldType::Kind;
  switch (kind) {
    case K::Str: return make_type(read_text_options(options), &FieldType::str);
    case K::U64: return make_type(read_numeric_options(options), &FieldType::u64);
    case K::I64: return make_type(read_numeric_options(options), &FieldType::i64);
    case K::F64: return make_type(read_numeric_options(options), &FieldType::f64);
    case K::Bool: return make_type(read_numeric_options(options), &FieldType::boolean);
    case K::Date: return make_type(read_date_options(options), &FieldType::date);
    case K::Facet: return make_type(read_facet_options(options), &FieldType::facet);
    case K::Bytes: return make_type(read_bytes_options(options), &FieldType::bytes);
    case K::JsonObject: return make_type(read_json_object_options(options), &FieldType::json_object);
    case K::IpAddr: return make_type(read_ip_options(options), &FieldType::ip_addr);
  }
  // Reached only by a kind outside the enumerators, since each case returns.
  return make_type(read_text_options(options), &FieldType::str);
}

// "name" is read first; "type" chooses what "options" is read as, and "options" may come
// before "type", in which case it is read once the object has been seen whole.
JsonRead<FieldEntry> read_field_entry(const Value& v) {
  static constexpr json::Field kFields[] = {
      {"name", Presence::Required}, {"type", Presence::Required}, {"options", Presence::Required}};
  std::string name;
  // Empty until "type" has been read, which is how the callback knows whether "options" can be
  // read at once.
  std::optional<FieldType::Kind> kind;
  std::optional<FieldType> type;
  // Points at the options inside v and owns nothing; it is used only within this call, while v is
  // alive.
  const Value* deferred_options = nullptr;
  auto r = read_object(v, "struct FieldEntry", kFields, [&](size_t i, const Value& x) -> Step {
    switch (i) {
      case 0: return assign(name, json::read_string(x));
      case 1: {
        auto index = read_enum(x, kTypeTags);
        if (!index) return std::unexpected(std::move(index.error()));
        kind = static_cast<FieldType::Kind>(*index);
        return {};
      }
      default: {
        // Without the kind, the shape of the options is unknown, so only their place is noted.
        // Errors in them are then found after the other keys have been read.
        if (!kind) {
          deferred_options = &x;
          return {};
        }
        auto read = read_field_type(*kind, x);
        if (!read) return std::unexpected(std::move(read.error()));
        type = std::move(*read);
        return {};
      }
    }
  });
  if (!r) return std::unexpected(std::move(r.error()));
  // Still empty only when "options" came before "type". Both keys are required, so after a
  // successful read the kind and the pointer are set and can be dereferenced.
  if (!type) {
    auto read = read_field_type(*kind, *deferred_options);
    if (!read) return std::unexpected(std::move(read.error()));
    type = std::move(*read);
  }
  return FieldEntry(std::move(name), std::move(*type));
}

}  // namespace

// Field ids are not written. The reader numbers fields by their place in the array, so the order
// of the entries is what preserves the ids.
Value schema_to_json(const Schema& schema) {
  Value fields = Value::array();
  for (const FieldEntry& entry : schema.fields()) {
    Value o = Value::object();
    o.set("name", Value(entry.name()));
    // The tag has to be one of kTypeTags, as it decides how the reader takes the options.
    o.set("type", Value(field_type_tag(entry.field_type().kind())));
    o.set("options", options_to_json(entry.field_type()));
    fields.push(std::move(o));
  }
  return fields;
}

// Rebuilds the schema through a SchemaBuilder, so ids follow the array order and repeated names
// are caught as they are in code. The first bad entry ends the read and no partial schema is
// returned. An empty array gives a schema without fields.
std::expected<Schema, Error> schema_from_json(const Value& value) {
  if (!value.is_array()) return std::unexpected(json::invalid_type(value, "struct Schema"));
  SchemaBuilder builder;
  for (const Value& item : value.items()) {
    auto entry = read_field_entry(item);
    if (!entry) return std::unexpected(std::move(entry.error()));
    // Copied before the entry is moved into the builder, because the error message may still need
    // it.
    std::string name = entry->name();
    // The builder stops the program on a repeated name, which code never adds; a stored
    // file is outside data and gets an error instead.
    if (!builder.try_add_field(std::move(*entry))) {
      // The position given is the end of the repeated entry, not of the first one with that name.
      return std::unexpected(json::custom("Field already exists in schema " + name, after(item)));
    }
  }
  // build takes the builder's contents, so it is called on an rvalue and the builder is not used
  // again.
  return std::move(builder).build();
}

}  // namespace teralith
