// The operations a column records in the writer's arena (layout in writer.hpp), their
// encoding and their decoding.

#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "heldbytes/panic.hpp"
#include "teralith_columnar/value.hpp"

namespace teralith::columnar {

inline uint8_t fewest_bytes(uint64_t v) {
  uint8_t n = 0;
  while (v != 0) ++n, v >>= 8;
  return n;
}

inline void append_le_bytes(uint64_t v, uint8_t n, std::vector<uint8_t>& out) {
  for (uint8_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void encode_new_doc(uint32_t doc, std::vector<uint8_t>& out) {
  const uint8_t n = fewest_bytes(doc);
  out.push_back(n);
  append_le_bytes(doc, n, out);
}

// A numerical value: type byte, then I64 zigzag-encoded and U64 as is in the fewest bytes,
// F64 always its 8 bytes.
inline std::vector<uint8_t> numerical_op(NumericalValue v) {
  uint64_t raw = v.u64;
  if (v.type == NumericalType::I64) raw = (static_cast<uint64_t>(v.i64) << 1) ^ static_cast<uint64_t>(v.i64 >> 63);
  const uint8_t n = v.type == NumericalType::F64 ? 8 : fewest_bytes(raw);
  std::vector<uint8_t> op = {static_cast<uint8_t>(0x40 | (n + 1)), static_cast<uint8_t>(v.type)};
  append_le_bytes(raw, n, op);
  return op;
}

inline uint64_t read_le_bytes(std::span<const uint8_t> payload) {
  uint64_t v = 0;
  for (size_t i = 0; i < payload.size() && i < 8; ++i) v |= uint64_t{payload[i]} << (8 * i);
  return v;
}

// Calls on_doc(doc) for each new-document operation and on_value(payload) for each value.
template <class OnDoc, class OnValue>
void walk_operations(std::span<const uint8_t> ops, OnDoc&& on_doc, OnValue&& on_value) {
  size_t at = 0;
  while (at < ops.size()) {
    const uint8_t meta = ops[at++];
    const size_t len = meta & 0x3F;
    if ((meta & 0x80) != 0 || len > ops.size() - at) common::panic("Invalid op metadata byte");
    const std::span<const uint8_t> payload = ops.subspan(at, len);
    at += len;
    if ((meta & 0x40) != 0) {
      on_value(payload);
    } else {
      on_doc(static_cast<uint32_t>(read_le_bytes(payload)));
    }
  }
}

}  // namespace teralith::columnar
