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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "teralith/schema/field.hpp"
#include "teralith/schema/ipv6.hpp"
#include "teralith_common/order_preserving.hpp"
#include "teralith_stacker/copy_bytes.hpp"

namespace teralith {

// The longest key the term index keeps whole (its stored key length is a u16).
inline constexpr size_t kMaxTermKeyLen = 65535;

class IndexingTerm {
 public:
  static constexpr size_t kFieldHeadLen = 4;
  static constexpr size_t kJsonValueStart = 9;

  IndexingTerm() { resize(kFieldHeadLen); }

  void clear_with_field(Field field) {
    resize(kFieldHeadLen);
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
    resize(kJsonValueStart);
    put_be32(kFieldHeadLen, path_id);
    data_[kJsonValueStart - 1] = type_code;
  }
  void set_json_fast_value(uint32_t path_id, uint8_t type_code, uint64_t image) {
    set_json_prefix(path_id, type_code);
    append_be64(image);
  }

  size_t len() const { return len_; }
  // REQUIRES: len >= 4.
  void truncate(size_t len) { resize(len); }
  void append(std::span<const uint8_t> more) {
    reserve(len_ + more.size());
    if (!more.empty()) std::memcpy(data_.get() + len_, more.data(), more.size());
    len_ += more.size();
  }
  void append(std::string_view text) {
    append(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  // The bytes from `head` on replaced by `text`. Runs once per token indexed: the few
  // bytes of a word are moved inline rather than by a library call.
  // REQUIRES: 4 <= head <= len.
  [[gnu::always_inline]] void set_tail(size_t head, std::string_view text) {
    const size_t n = text.size();
    if (head + n > capacity_) [[unlikely]] reserve(head + n);
    stacker::copy_bytes(data_.get() + head, reinterpret_cast<const uint8_t*>(text.data()), n);
    len_ = head + n;
  }
  std::span<const uint8_t> bytes() const { return {data_.get(), len_}; }

 private:
  void put_be32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) data_[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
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

  // New bytes read as zero.
  void resize(size_t len) {
    reserve(len);
    if (len > len_) std::memset(data_.get() + len_, 0, len - len_);
    len_ = len;
  }
  void reserve(size_t len) {
    if (len <= capacity_) return;
    const size_t capacity = std::max({len, 2 * capacity_, size_t{32}});
    auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    if (len_ > 0) std::memcpy(grown.get(), data_.get(), len_);
    data_ = std::move(grown);
    capacity_ = capacity;
  }

  // A buffer of our own rather than a byte vector: a vector grown for a token would first
  // zero the bytes the token then overwrites, and its insert is a library call.
  std::unique_ptr<uint8_t[]> data_;
  size_t len_ = 0;
  size_t capacity_ = 0;
};

}  // namespace teralith
