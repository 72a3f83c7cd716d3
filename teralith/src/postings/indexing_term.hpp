#pragma once

// IndexingTerm: the reusable buffer in which the indexer builds the keys of the term
// index. Every key starts with the field, so one term index serves all fields.
//
// Layout (integers big-endian, so that byte order is value order):
//   0-3    field number, u32
//   then, for an ordinary field, the value bytes:
//     u64                 8 bytes, the value
//     i64 and dates       8 bytes, the value with its sign bit flipped (dates: nanoseconds
//                         cut to whole seconds)
//     f64                 8 bytes, the order-preserving image of the bits
//     bool                8 bytes, u64 0 or 1
//     bytes               the bytes unchanged
//     IP address          16 bytes, IPv6 form, network order
//     text and facet      the token's UTF-8 bytes
//   or, for a JSON-object field:
//     4-7  the path's id in the segment (PathToUnorderedId), u32
//     8    the value's type code: 's' text, 'u' u64, 'i' i64, 'f' f64, 'd' date, 'o' bool
//     9..  the value bytes, encoded as above
//
// The buffer never gets shorter than the 4 field bytes; a `set_` call cuts it back to
// them and appends one value.
//
// Thread safety: a plain value, owned by one segment writer.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "teralith/schema/field.hpp"
#include "teralith/schema/ipv6.hpp"
#include "teralith_common/order_preserving.hpp"

namespace teralith {

// The longest key the term index keeps whole (its stored key length is a u16).
inline constexpr size_t kMaxTermKeyLen = 65535;

class IndexingTerm {
 public:
  static constexpr size_t kFieldHeadLen = 4;
  static constexpr size_t kJsonValueStart = 9;

  IndexingTerm() {
    bytes_.reserve(20);
    bytes_.resize(kFieldHeadLen);
  }

  void clear_with_field(Field field) {
    bytes_.resize(kFieldHeadLen);
    put_be32(0, field.field_id());
  }
  void set_u64(uint64_t v) { set_be64(v); }
  void set_i64(int64_t v) { set_be64(common::i64_to_u64(v)); }
  void set_f64(double v) { set_be64(common::f64_to_u64(v)); }
  void set_bool(bool v) { set_be64(v ? 1 : 0); }
  void set_bytes(std::span<const uint8_t> v) {
    truncate(kFieldHeadLen);
    append(v);
  }
  void set_ip_addr(const Ipv6Addr& v) { set_bytes(v.octets); }

  // JSON-object fields: the path id and type code after the field; `image` is the
  // value's 8-byte big-endian image (as set_u64 / set_i64 / ... write it).
  void set_json_prefix(uint32_t path_id, uint8_t type_code) {
    bytes_.resize(kJsonValueStart);
    put_be32(kFieldHeadLen, path_id);
    bytes_[kJsonValueStart - 1] = type_code;
  }
  void set_json_fast_value(uint32_t path_id, uint8_t type_code, uint64_t image) {
    set_json_prefix(path_id, type_code);
    append_be64(image);
  }

  size_t len() const { return bytes_.size(); }
  // REQUIRES: len >= 4.
  [[gnu::always_inline]] void truncate(size_t len) {
    // Cutting back (once per token indexed) only moves the end; resize is not inlined.
    if (len <= bytes_.size()) {
      bytes_.erase(bytes_.begin() + static_cast<std::ptrdiff_t>(len), bytes_.end());
    } else {
      bytes_.resize(len);
    }
  }
  void append(std::span<const uint8_t> more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }
  void append(std::string_view text) {
    append(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  std::span<const uint8_t> bytes() const { return bytes_; }

 private:
  void put_be32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }
  void set_be64(uint64_t v) {
    truncate(kFieldHeadLen);
    append_be64(v);
  }
  void append_be64(uint64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
    append(std::span<const uint8_t>(b, 8));
  }

  std::vector<uint8_t> bytes_;
};

}  // namespace teralith
