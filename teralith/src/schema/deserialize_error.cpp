#include "teralith/schema/deserialize_error.hpp"

#include "teralith_common/debug_text.hpp"

namespace teralith {

std::string_view value_type_name(ValueType type) {
  static constexpr std::string_view kNames[] = {"Null",   "String", "U64",  "I64",       "F64",   "DateTime", "Facet",
                                                "Bytes",  "IpAddr", "Bool", "PreTokStr", "Array", "Object",   "JSONObject"};
  return kNames[static_cast<size_t>(type)];
}

DeserializeError DeserializeError::custom(std::string text) {
  DeserializeError e;
  e.kind_ = Kind::Custom;
  e.text_ = std::move(text);
  return e;
}
DeserializeError DeserializeError::unsupported_type(ValueType type) {
  DeserializeError e;
  e.kind_ = Kind::UnsupportedType;
  e.expected_ = type;
  return e;
}
DeserializeError DeserializeError::corrupted_value(common::IoError error) {
  DeserializeError e;
  e.kind_ = Kind::CorruptedValue;
  e.io_ = std::make_shared<const common::IoError>(std::move(error));
  return e;
}
DeserializeError DeserializeError::unsupported_version(uint32_t found, uint32_t max_supported) {
  DeserializeError e;
  e.kind_ = Kind::UnsupportedVersion;
  e.found_version_ = found;
  e.max_version_ = max_supported;
  return e;
}
DeserializeError DeserializeError::type_mismatch(ValueType expected, ValueType actual) {
  DeserializeError e;
  e.kind_ = Kind::TypeMismatch;
  e.expected_ = expected;
  e.actual_ = actual;
  return e;
}

std::string DeserializeError::display() const {
  switch (kind_) {
    case Kind::Custom: return text_;
    case Kind::UnsupportedType:
      return "Unsupported Type: " + std::string(value_type_name(expected_)) + " cannot be deserialized from the given visitor";
    case Kind::CorruptedValue: return "The value could not be read: " + io_->display();
    case Kind::UnsupportedVersion:
      return "Version " + std::to_string(found_version_) + ", Max version supported: " + std::to_string(max_version_);
    case Kind::TypeMismatch:
      return "Type Mismatch: Expected " + std::string(value_type_name(expected_)) + " but found " +
             std::string(value_type_name(actual_));
  }
  return {};
}

std::string DeserializeError::debug() const {
  switch (kind_) {
    case Kind::Custom: return "Custom(" + common::debug_quoted(text_) + ")";
    case Kind::UnsupportedType: return "UnsupportedType(" + std::string(value_type_name(expected_)) + ")";
    case Kind::CorruptedValue: return "CorruptedValue(" + io_->debug() + ")";
    case Kind::UnsupportedVersion:
      return "UnsupportedVersion(" + std::to_string(found_version_) + ", " + std::to_string(max_version_) + ")";
    case Kind::TypeMismatch:
      return "TypeMismatch { expected: " + std::string(value_type_name(expected_)) +
             ", actual: " + std::string(value_type_name(actual_)) + " }";
  }
  return {};
}

}  // namespace teralith
