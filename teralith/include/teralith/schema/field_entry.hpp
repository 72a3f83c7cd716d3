// FieldEntry: one field of a schema, its name and its typed options.
//
// Thread safety: a plain value.

#pragma once

#include <string>
#include <string_view>

#include "teralith/schema/field_type.hpp"

namespace teralith {

// Not empty and not starting with '-'; everything else (dots, spaces, any script) is allowed.
bool is_valid_field_name(std::string_view name);

class FieldEntry {
 public:
  // Takes the name as given (a schema read from its stored form is taken unchanged).
  FieldEntry(std::string name, FieldType field_type) : name_(std::move(name)), field_type_(std::move(field_type)) {}

  // A text field. REQUIRES: is_valid_field_name(name); stops the program otherwise.
  static FieldEntry new_text(std::string name, TextOptions options);

  const std::string& name() const { return name_; }
  const FieldType& field_type() const { return field_type_; }

  bool is_indexed() const { return field_type_.is_indexed(); }
  bool has_fieldnorms() const { return field_type_.has_fieldnorms(); }
  bool is_stored() const { return field_type_.is_stored(); }

  // `FieldEntry { name: "body", field_type: Str(…) }`.
  std::string debug() const;
  friend bool operator==(const FieldEntry&, const FieldEntry&) = default;

 private:
  std::string name_;
  FieldType field_type_;
};

}  // namespace teralith
