// Term: one field together with one typed value, encoded so that comparing the bytes
// compares the values. The unit the inverted index stores and queries look up.
//
// Layout of the bytes (the field is held beside them, not inside):
//   byte 0   type code (TermType): s u i f o d h b j p
//   then     the value:
//     s Str     UTF-8 text
//     u U64     8 bytes big-endian
//     i I64     value XOR 2^63, 8 bytes big-endian
//     f F64     order-preserving image of the bits, 8 bytes big-endian
//     o Bool    0 or 1 as u64, 8 bytes big-endian
//     d Date    nanoseconds since the epoch XOR 2^63, 8 bytes big-endian
//     h Facet   encoded facet (segments joined by 0x00)
//     b Bytes   the bytes
//     j Json    encoded path (segments joined by 0x01), 0x00, inner type code, value
//     p IpAddr  16 octets, network order
// An empty term made for later filling holds the single byte 0.
//
// Thread safety: a plain value.

#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "teralith/schema/facet.hpp"
#include "teralith/schema/field.hpp"
#include "teralith/schema/ipv6.hpp"
#include "teralith/schema/term_type.hpp"
#include "teralith_common/compare_bytes.hpp"
#include "teralith_common/date_time.hpp"

namespace teralith {

class Schema;

class Term {
 public:
  // Field 0, the single byte 0, room for `capacity` more bytes.
  static Term with_capacity(size_t capacity);

  // A term from its whole byte string (type code and value), as kept by the term
  // dictionary and the indexer. Empty bytes give the single byte 0.
  static Term from_serialized(Field field, std::span<const uint8_t> bytes);

  static Term from_field_text(Field field, std::string_view text);
  static Term from_field_u64(Field field, uint64_t value);
  static Term from_field_i64(Field field, int64_t value);
  static Term from_field_f64(Field field, double value);
  static Term from_field_bool(Field field, bool value);
  // Every digit kept: the form used for indexing.
  static Term from_field_date(Field field, common::DateTime value);
  // Cut to whole seconds toward zero (so instants before 1970 move up): the form used
  // for searching.
  static Term from_field_date_for_search(Field field, common::DateTime value);
  static Term from_field_bytes(Field field, std::span<const uint8_t> bytes);
  static Term from_facet(Field field, const Facet& facet);
  static Term from_field_ip_addr(Field field, const Ipv6Addr& addr);
  // "j", the encoded path and 0x00; the value is appended afterwards.
  static Term from_field_json_path(Field field, std::string_view json_path, bool expand_dots);

  Field field() const { return field_; }
  void set_field(Field field) { field_ = field; }

  // The whole byte string: type code and value.
  const std::vector<uint8_t>& serialized_term() const { return bytes_; }
  // Everything after the type code (what the term dictionary is keyed by).
  std::span<const uint8_t> serialized_value_bytes() const;

  // REQUIRES: a valid type code at byte 0; stops the program with "The term has an
  // invalid type code" otherwise.
  TermType typ() const;
  // For a JSON term with a 0x00 after its path, the type of the value after it; none for
  // other terms, and for a JSON term without (or with an unknown) inner type code, since
  // those bytes may come from a damaged file.
  std::optional<TermType> json_value_type() const;
  // The value bytes: after the code; for a JSON term, after the path's 0x00 and the inner
  // code (everything after the code when there is no 0x00, nothing when the term ends at
  // its 0x00).
  std::vector<uint8_t> leaf_value_bytes() const;
  // For a JSON term holding a 0x00: the path bytes as stored (separators stay 0x01).
  std::optional<std::string> get_json_path() const;
  // The field's name, and for a JSON term "." and the stored path bytes.
  // REQUIRES: the field is in `schema`.
  std::string get_full_path(const Schema& schema) const;

  // Appending to a term whose value is being built (JSON terms).
  void append_bytes(std::span<const uint8_t> bytes);
  void append_type_and_str(std::string_view text);
  void append_type_and_fast_value(TermType type, uint64_t big_endian_image);

  // "Term(field=3, type=Str, \"hello\")". A value that cannot be decoded is left out;
  // only a JSON path that is not UTF-8 (or a date outside years 0 to 9999) makes the
  // formatting fail.
  std::optional<std::string> debug() const;

  friend bool operator==(const Term&, const Term&) = default;
  // By field, then by bytes (unsigned, a prefix first).
  friend std::strong_ordering operator<=>(const Term& a, const Term& b) {
    if (const auto c = a.field_ <=> b.field_; c != 0) return c;
    return common::compare_bytes(a.bytes_, b.bytes_);
  }

 private:
  Term(Field field, TermType type);
  Term() : field_(0), bytes_{0} {}
  void append_u64(uint64_t v);
  Field field_;
  std::vector<uint8_t> bytes_;
};

}  // namespace teralith
