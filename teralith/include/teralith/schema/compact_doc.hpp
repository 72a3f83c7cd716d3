// CompactDoc: the engine's document, all of its values in one byte buffer.
//
// Layout. `field values` is a list of 7-byte FieldNodeRefs in the order the values were
// added: field number (u16 LE), CompactValueType byte, address (u32 LE). The address
// means, by type:
//   Null                 nothing; address 0
//   Bool                 nothing; address 0 (false) or 1 (true)
//   Str, Facet, Bytes    at the address: VInt length, then the text / encoded facet / bytes
//   U64, I64, Date       at the address: 8 bytes LE (Date: signed nanoseconds)
//   F64                  at the address: the IEEE-754 bits, 8 bytes LE
//   IpAddr               at the address: the address as a u128, 16 bytes LE
//   PreTokStr            at the address: VInt length, then the JSON text
//   Array                at the address: VInt byte length of the list, then per element
//                        its type byte and its address as a VInt
//   Object               at the address: VInt byte length of the list, then per entry the
//                        key's type byte (1) and address (VInt), the value's type byte and
//                        address (VInt)
// (VInt: 7 bits a byte, least significant first, 0x80 on the last byte.)
// Invariants: children are stored before the node that lists them; node data only grows;
// field numbers fit 16 bits and addresses 32 bits.
//
// Thread safety: a plain value; read-only use from several threads is safe.

#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <ranges>
#include <string>
#include <vector>

#include "teralith/error.hpp"
#include "teralith/schema/field.hpp"
#include "teralith/schema/owned_value.hpp"
#include "teralith/schema/value_view.hpp"

namespace teralith {

class BinaryDocumentDeserializer;

class CompactDoc {
 public:
  // 1,024 bytes of node data reserved.
  CompactDoc();
  static CompactDoc with_capacity(size_t node_bytes);

  // Stores the value (a leaf, or an array or object with everything inside it) and
  // appends it to the field's values. Fails with InvalidArgument "support only up to
  // u16::MAX field ids" for a field number above 65,535, and when the document's node
  // data would outgrow 32-bit addresses.
  Result<void> push_field_value(Field field, const ValueView& value);
  Result<void> push_field_value(Field field, const OwnedValue& value) { return push_field_value(field, value.as_value()); }
  Result<void> add_text(Field field, std::string_view text) { return push_field_value(field, ValueView::str(text)); }

  // Appends a value's node bytes (children first) and returns its node.
  Result<NodeRef> add_value(const ValueView& value);

  // The first value of `field`, or none.
  std::optional<CompactDocValue> get_first(Field field) const;

  size_t num_field_values() const { return field_values_.size(); }
  std::pair<Field, CompactDocValue> field_value(size_t i) const;
  // Every (field, value) pair in the order added.
  auto field_values() const {
    return std::views::iota(size_t{0}, field_values_.size()) |
           std::views::transform([this](size_t i) { return field_value(i); });
  }

  // Reads a whole stored document; the first error ends the reading.
  static std::expected<CompactDoc, DeserializeError> deserialize(BinaryDocumentDeserializer& reader);

  const std::vector<uint8_t>& node_data() const { return node_data_; }

 private:
  using FieldNodeRef = std::array<uint8_t, 7>;
  struct Reserve {
    size_t node_bytes;
  };
  explicit CompactDoc(Reserve reserve);
  friend class CompactDocValue;
  friend class CompactDocArrayIter;
  friend class CompactDocObjectIter;

  std::expected<NodeRef, std::string> add(const ValueView& value);
  std::expected<NodeRef, std::string> add_leaf(const ValueView& leaf);
  std::expected<void, std::string> push(Field field, const ValueView& value);
  static FieldNodeRef pack(uint16_t field, NodeRef node);

  std::vector<uint8_t> node_data_;
  std::vector<FieldNodeRef> field_values_;
};

}  // namespace teralith
