// The stored form of a document (reader side); the layout is in document_serializer.hpp.
//
// Every length, count and code is checked against the bytes at hand: damaged input gives
// a DeserializeError (I/O failures inside it as CorruptedValue), never a read past the
// end. Values nest at most kMaxValueNesting levels deep.
//
// Thread safety: a deserializer is used by one thread at a time.

#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>

#include "teralith/schema/deserialize_error.hpp"
#include "teralith/schema/field.hpp"
#include "teralith/schema/owned_value.hpp"

namespace teralith {

inline constexpr uint32_t kMaxValueNesting = 512;

// Reads one type code and one value of that type from the front of `cursor`.
class BinaryValueDeserializer {
 public:
  BinaryValueDeserializer(std::span<const uint8_t>& cursor, uint32_t doc_store_version, uint32_t depth = 0)
      : cursor_(&cursor), version_(doc_store_version), depth_(depth) {}

  std::expected<ValueType, DeserializeError> read_type_code();
  std::expected<OwnedValue, DeserializeError> read_value(ValueType type);
  // read_type_code, then read_value.
  std::expected<OwnedValue, DeserializeError> read_any();

 private:
  std::expected<OwnedValue, DeserializeError> read_array();
  std::expected<OwnedValue, DeserializeError> read_object();
  std::expected<OwnedValue, DeserializeError> read_json_object();
  std::span<const uint8_t>* cursor_;
  uint32_t version_;
  uint32_t depth_;
};

class BinaryDocumentDeserializer {
 public:
  // Reads the value count from the front of `bytes`.
  static std::expected<BinaryDocumentDeserializer, DeserializeError> from_reader(std::span<const uint8_t> bytes,
                                                                                 uint32_t doc_store_version);

  uint64_t num_field_values() const { return count_; }
  // The next (field, value), or none after the last.
  std::expected<std::optional<std::pair<Field, OwnedValue>>, DeserializeError> next_field();
  // The next field when its value is a string: the text as a view of the stored bytes,
  // checked and failing as next_field would. None, with nothing read, after the last field
  // or for any other kind of value (then next_field reads it).
  std::expected<std::optional<std::pair<Field, std::string_view>>, DeserializeError> next_str_field();

 private:
  BinaryDocumentDeserializer(std::span<const uint8_t> rest, uint64_t count, uint32_t version)
      : rest_(rest), count_(count), version_(version) {}
  std::span<const uint8_t> rest_;
  uint64_t count_;
  uint64_t read_ = 0;
  uint32_t version_;
};

}  // namespace teralith
