// The stored form of a document, as the document store keeps it (writer side).
//
// Layout:
//   count     VInt: number of stored field values that follow
//   per value field number (u32 LE), then one encoded value
// Encoded value: a type code byte, then
//   0  String     VInt length, UTF-8 text
//   1  U64        8 bytes LE
//   2  I64        8 bytes LE
//   3  Facet      VInt length, encoded facet
//   4  Bytes      VInt length, bytes
//   5  DateTime   8 bytes LE: signed nanoseconds (microseconds in a version-1 store)
//   6  F64        8 bytes LE: the order-preserving image of the float
//   7  extended   one more code byte; 0 = PreTokStr: VInt length, JSON text
//   8  JSONObject a JSON object text, not length-prefixed (older form: read, never written)
//   9  Bool       1 byte, 0 or 1
//   10 IpAddr     16 bytes: the address as a u128, LE
//   11 Null       nothing
//   12 Array      VInt element count, then the elements
//   13 Object     VInt count of values (twice the entries), then per entry the key as a
//                 String value and the entry's value
// (VInt: 7 bits a byte, least significant first, 0x80 on the last byte; lengths and counts
// are 64-bit.) Values of fields that the schema does not store are left out.
//
// Thread safety: a serializer is used by one thread at a time.

#pragma once

#include <cstdint>
#include <vector>

#include "teralith/schema/compact_doc.hpp"
#include "teralith/schema/schema.hpp"
#include "teralith_common/io_error.hpp"

namespace teralith {

// Writes one encoded value.
class BinaryValueSerializer {
 public:
  explicit BinaryValueSerializer(std::vector<uint8_t>& out) : out_(&out) {}
  common::IoResult<void> serialize_value(const ValueView& value);

 private:
  std::vector<uint8_t>* out_;
};

// Appends a document's stored form to `out`.
class BinaryDocumentSerializer {
 public:
  BinaryDocumentSerializer(std::vector<uint8_t>& out, const Schema& schema) : out_(&out), schema_(&schema) {}
  // A pre-tokenized value at the top of a field is written as a String of its text.
  // REQUIRES: every field of `doc` is in the schema; stops the program otherwise.
  common::IoResult<void> serialize_doc(const CompactDoc& doc);

 private:
  std::vector<uint8_t>* out_;
  const Schema* schema_;
};

}  // namespace teralith
