// read_record and read_variant: records and unit-only enumerations read from values.
//
// The order of checks is the standard readers' and shows in which error a caller sees
// when several things are wrong: members are handled in text order (so a bad value
// before a duplicate key fails first), absent fields are looked at only after the last
// member, in field order.

#include <vector>

#include "strict_json/json.hpp"

namespace strict_json {

namespace {

std::vector<std::string_view> names_of(std::span<const Field> fields) {
  std::vector<std::string_view> names;
  names.reserve(fields.size());
  for (const Field& f : fields) names.push_back(f.name);
  return names;
}

// A linear search where the first match wins. Nothing is returned for an unknown key, which leaves
// the caller to apply its own policy.
std::optional<size_t> index_of(std::span<const Field> fields, std::string_view key) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name == key) return i;
  }
  return std::nullopt;
}

// Calls `read` with the field's index as each known member turns up, so it may already have run
// for earlier members when a later one fails. It is not called for absent fields, so their values
// have to be set elsewhere.
std::expected<void, Error> read_object_form(const Value& v, std::span<const Field> fields, UnknownFields unknown,
                                            const FieldReader& read) {
  std::vector<bool> seen(fields.size(), false);
  for (const Member& m : v.members()) {
    auto i = index_of(fields, m.key);
    if (!i) {
      if (unknown == UnknownFields::Deny) return std::unexpected(unknown_field(m.key, names_of(fields), m.key_end));
      // Skipped before `seen` is consulted, so an ignored key may repeat without a duplicate
      // error.
      continue;
    }
    // Checked before `read`, so a repeated key's second value is never handed on.
    if (seen[*i]) return std::unexpected(duplicate_field(m.key, m.key_end));
    seen[*i] = true;
    if (auto ok = read(*i, m.value); !ok) return ok;
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    // Only Required fails here, while the array form lets nothing but Defaulted be absent.
    if (!seen[i] && fields[i].presence == Presence::Required) {
      return std::unexpected(missing_field(fields[i].name, v.close()));
    }
  }
  return {};
}

// Items match fields by position, so item i is read as fields[i].
std::expected<void, Error> read_array_form(const Value& v, std::string_view expecting, std::span<const Field> fields,
                                           const FieldReader& read) {
  const std::vector<Value>& items = v.items();
  const size_t present = std::min(items.size(), fields.size());
  for (size_t i = 0; i < present; ++i) {
    if (auto ok = read(i, items[i]); !ok) return ok;
  }
  for (size_t i = present; i < fields.size(); ++i) {
    // The length reported is the index of the first missing field that has no default. With three
    // fields, one item and only the second field Defaulted, i = 1 passes and the error says length
    // 2.
    if (fields[i].presence != Presence::Defaulted) {
      std::string what = std::string(expecting) + " with " + std::to_string(fields.size()) +
                         (fields.size() == 1 ? " element" : " elements");
      return std::unexpected(invalid_length(i, what, v.close()));
    }
  }
  // Surplus items are noticed only after the others were read: with two fields and three items, a
  // bad second item is reported before the length 3.
  if (items.size() > fields.size()) {
    return std::unexpected(invalid_length(items.size(), "fewer elements in array", v.close()));
  }
  return {};
}

}  // namespace

std::expected<void, Error> read_record(const Value& v, std::string_view expecting, std::span<const Field> fields,
                                       UnknownFields unknown, ArrayForm array_form, const FieldReader& read) {
  if (v.is_object()) return read_object_form(v, fields, unknown, read);
  if (v.is_array() && array_form == ArrayForm::Accept) return read_array_form(v, expecting, fields, read);
  return std::unexpected(invalid_type(v, expecting));
}

// Accepts "a" or {"a": null} and gives the name's index in `variants`.
std::expected<size_t, Error> read_variant(const Value& v, std::span<const std::string_view> variants) {
  auto lookup = [&](std::string_view name, Position at) -> std::expected<size_t, Error> {
    for (size_t i = 0; i < variants.size(); ++i) {
      if (variants[i] == name) return i;
    }
    return std::unexpected(unknown_variant(name, variants, at));
  };
  if (v.is_string()) return lookup(v.as_string(), v.end());
  if (!v.is_object()) return std::unexpected(invalid_type(v, "string or map"));
  if (v.members().size() != 1) return std::unexpected(invalid_value(v, "map with a single key"));
  const Member& m = v.members().front();
  // The name is looked up before the value is checked, so an unknown name with a non-null value is
  // reported as an unknown variant.
  auto index = lookup(m.key, m.key_end);
  if (!index) return index;
  if (!m.value.is_null()) return std::unexpected(invalid_type(m.value, "unit"));
  return index;
}

}  // namespace strict_json
