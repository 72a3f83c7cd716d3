/*
 * Builds the errors that reading stored values can raise and turns them into text in two styles.
 * The factories pair a Kind with the payload fields that belong to it, and display() and debug()
 * switch on that kind to decide which fields to read. Fields that a factory doesn't set carry no
 * meaning for its kind. display() gives a sentence for a person, debug() a compact form that names
 * the kind.
 */
#include "teralith/schema/deserialize_error.hpp"

#include "teralith_common/debug_text.hpp"

namespace teralith {

// The enum value is the index, so kNames must follow the declaration order of ValueType and grow
// with it.
std::string_view value_type_name(ValueType type) {
  static constexpr std::string_view kNames[] = {"Null",   "String", "U64",  "I64",       "F64",   "DateTime", "Facet",
                                                "Bytes",  "IpAddr", "Bool", "PreTokStr", "Array", "Object",   "JSONObject"};
  return kNames[static_cast<size_t>(type)];
}

DeserializeError DeserializeError::custom(std::string text) { return {Kind::Custom, {.text = std::move(text)}}; }
// The type goes into the expected field, where display() and debug() look for it under this kind.
DeserializeError DeserializeError::unsupported_type(ValueType type) { return {Kind::UnsupportedType, {.expected = type}}; }
DeserializeError DeserializeError::corrupted_value(common::IoError error) {
  // This is the one factory that fills io, so f_.io may be dereferenced only under
  // Kind::CorruptedValue.
  return {Kind::CorruptedValue, {.io = std::make_shared<const common::IoError>(std::move(error))}};
}
DeserializeError DeserializeError::unsupported_version(uint32_t found, uint32_t max_supported) {
  return {Kind::UnsupportedVersion, {.found_version = found, .max_version = max_supported}};
}
DeserializeError DeserializeError::type_mismatch(ValueType expected, ValueType actual) {
  return {Kind::TypeMismatch, {.expected = expected, .actual = actual}};
}

std::string DeserializeError::display() const {
  switch (kind_) {
    case Kind::Custom: return f_.text;
    case Kind::UnsupportedType:
      return "Unsupported Type: " + std::string(value_type_name(f_.expected)) + " cannot be deserialized from the given visitor";
    case Kind::CorruptedValue: return "The value could not be read: " + f_.io->display();
    case Kind::UnsupportedVersion:
      return "Version " + std::to_string(f_.found_version) + ", Max version supported: " + std::to_string(f_.max_version);
    case Kind::TypeMismatch:
      return "Type Mismatch: Expected " + std::string(value_type_name(f_.expected)) + " but found " +
             std::string(value_type_name(f_.actual));
  }
  return {};
}

std::string DeserializeError::debug() const {
  switch (kind_) {
    case Kind::Custom: return "Custom(" + common::debug_quoted(f_.text) + ")";
    case Kind::UnsupportedType: return "UnsupportedType(" + std::string(value_type_name(f_.expected)) + ")";
    case Kind::CorruptedValue: return "CorruptedValue(" + f_.io->debug() + ")";
    case Kind::UnsupportedVersion:
      return "UnsupportedVersion(" + std::to_string(f_.found_version) + ", " + std::to_string(f_.max_version) + ")";
    case Kind::TypeMismatch:
      return "TypeMismatch { expected: " + std::string(value_type_name(f_.expected)) +
             ", actual: " + std::string(value_type_name(f_.actual)) + " }";
  }
  return {};
}

}  // namespace teralith
