// DeserializeError: the failure to read a stored document's binary form, and ValueType,
// the kinds of values a reader expects or finds (named in its messages).
//
// Thread safety: plain values.

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "teralith_common/io_error.hpp"

namespace teralith {

enum class ValueType : uint8_t {
  Null,
  String,
  U64,
  I64,
  F64,
  DateTime,
  Facet,
  Bytes,
  IpAddr,
  Bool,
  PreTokStr,
  Array,
  Object,
  JSONObject,
};

// "Null", "String", "U64", …, "JSONObject".
std::string_view value_type_name(ValueType type);

class DeserializeError {
 public:
  enum class Kind : uint8_t { Custom, UnsupportedType, CorruptedValue, UnsupportedVersion, TypeMismatch };

  static DeserializeError custom(std::string text);
  static DeserializeError unsupported_type(ValueType type);
  // Any I/O error met while reading a stored document becomes this kind.
  static DeserializeError corrupted_value(common::IoError error);
  static DeserializeError unsupported_version(uint32_t found, uint32_t max_supported);
  static DeserializeError type_mismatch(ValueType expected, ValueType actual);

  Kind kind() const { return kind_; }
  const std::string& custom_text() const { return f_.text; }
  const std::shared_ptr<const common::IoError>& io() const { return f_.io; }
  ValueType expected() const { return f_.expected; }
  ValueType actual() const { return f_.actual; }

  // "Type Mismatch: Expected String but found U64", "Version 3, Max version supported: 2", …
  std::string display() const;
  // `TypeMismatch { expected: String, actual: U64 }`, `Custom("…")`, …
  std::string debug() const;

 private:
  // What the kinds carry; each kind sets only its own.
  struct Fields {
    std::string text{};
    std::shared_ptr<const common::IoError> io{};
    ValueType expected = ValueType::Null;  // also the unsupported type
    ValueType actual = ValueType::Null;
    uint32_t found_version = 0;
    uint32_t max_version = 0;
  };
  DeserializeError(Kind kind, Fields fields) : kind_(kind), f_(std::move(fields)) {}
  Kind kind_;
  Fields f_;
};

}  // namespace teralith
