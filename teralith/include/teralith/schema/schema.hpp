// Schema: the fixed, ordered list of an index's fields. A field's number is the position
// of its entry. Built once with a SchemaBuilder and never changed afterwards.
//
// Invariants: the name map holds exactly one key per entry; the entry at position n has
// Field n; no two entries share a name.
//
// Thread safety: a Schema is an immutable, reference-counted handle; copy it to any thread
// and read it without locking. A SchemaBuilder is used by one thread at a time.

#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "teralith/error.hpp"
#include "teralith/schema/field.hpp"
#include "teralith/schema/field_entry.hpp"

namespace teralith {

class Schema;

struct FieldNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using FieldNameMap = std::unordered_map<std::string, Field, FieldNameHash, std::equal_to<>>;

class SchemaBuilder {
 public:
  SchemaBuilder() = default;

  // Appends the entry and returns its number. REQUIRES: no field of that name yet; stops
  // the program with "Field already exists in schema {name}" otherwise.
  Field add_field(FieldEntry entry);
  // FieldEntry::new_text, then add_field.
  Field add_text_field(std::string name, TextOptions options);

  // As add_field, but a name already present is reported instead of stopping: for
  // schemas that come from stored files.
  std::optional<Field> try_add_field(FieldEntry entry);

  Schema build() &&;

 private:
  std::vector<FieldEntry> entries_;
  FieldNameMap names_;
};

class Schema {
 public:
  static SchemaBuilder builder() { return SchemaBuilder(); }

  // The field with exactly this name (case included), or FieldNotFound.
  std::expected<Field, TeralithError> get_field(std::string_view name) const;

  // The field that a dotted path starts with and the rest of the path: the whole text
  // when it names a field (empty rest), else the longest prefix ending at an unescaped
  // '.' that names a field, as written or with its escapes removed. The rest is returned
  // unchanged, escapes included.
  std::optional<std::pair<Field, std::string_view>> find_field(std::string_view path) const;

  // REQUIRES: field is in this schema; stops the program otherwise.
  const FieldEntry& get_field_entry(Field field) const;
  const std::string& get_field_name(Field field) const { return get_field_entry(field).name(); }

  size_t num_fields() const { return inner_->entries.size(); }
  // Every entry in field-number order; entry i has Field(i).
  const std::vector<FieldEntry>& fields() const { return inner_->entries; }

  // Same handle, or the same entries in the same order.
  friend bool operator==(const Schema& a, const Schema& b);

 private:
  friend class SchemaBuilder;
  struct Inner {
    std::vector<FieldEntry> entries;
    FieldNameMap names;
  };
  explicit Schema(std::shared_ptr<const Inner> inner) : inner_(std::move(inner)) {}
  std::optional<Field> lookup(std::string_view name) const;
  std::shared_ptr<const Inner> inner_;
};

}  // namespace teralith
