// OwnedValue: a document value as a tree of owned values.
//
// Thread safety: a plain value.

#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "strict_json/json.hpp"
#include "teralith/schema/facet.hpp"
#include "teralith/schema/value_view.hpp"

namespace teralith {

class OwnedValue {
 public:
  using Array = std::vector<OwnedValue>;
  using Object = std::vector<std::pair<std::string, OwnedValue>>;  // entries in order

  OwnedValue() = default;  // Null
  static OwnedValue null() { return OwnedValue(); }
  static OwnedValue str(std::string s) { return OwnedValue(Repr(std::in_place_index<1>, std::move(s))); }
  static OwnedValue pre_tok_str(PreTokenizedString p) { return OwnedValue(Repr(std::in_place_index<2>, std::move(p))); }
  static OwnedValue u64(uint64_t v) { return OwnedValue(Repr(std::in_place_index<3>, v)); }
  static OwnedValue i64(int64_t v) { return OwnedValue(Repr(std::in_place_index<4>, v)); }
  static OwnedValue f64(double v) { return OwnedValue(Repr(std::in_place_index<5>, v)); }
  static OwnedValue boolean(bool v) { return OwnedValue(Repr(std::in_place_index<6>, v)); }
  static OwnedValue date(common::DateTime v) { return OwnedValue(Repr(std::in_place_index<7>, v)); }
  static OwnedValue facet(Facet f) { return OwnedValue(Repr(std::in_place_index<8>, std::move(f))); }
  static OwnedValue bytes(std::vector<uint8_t> b) { return OwnedValue(Repr(std::in_place_index<9>, std::move(b))); }
  static OwnedValue array(Array a) { return OwnedValue(Repr(std::in_place_index<10>, std::move(a))); }
  static OwnedValue object(Object o) { return OwnedValue(Repr(std::in_place_index<11>, std::move(o))); }
  static OwnedValue ip_addr(Ipv6Addr a) { return OwnedValue(Repr(std::in_place_index<12>, a)); }

  // null: Null; booleans: Bool; a non-negative integer below 2^63 or any negative one:
  // I64; a non-negative integer from 2^63: U64; other numbers: F64; a string that is not
  // empty, starts with an ASCII digit and reads as an RFC 3339 date-time with offset:
  // Date (in UTC); other strings: Str; arrays element by element; objects with their
  // entries in ascending key order (a repeated key keeps its last value).
  static OwnedValue from_json(const strict_json::Value& json);

  ValueKind kind() const { return static_cast<ValueKind>(repr_.index()); }
  ValueView as_value() const;

  const std::string* as_str() const { return std::get_if<1>(&repr_); }
  const PreTokenizedString* as_pre_tok_str() const { return std::get_if<2>(&repr_); }
  const Array* as_array() const { return std::get_if<10>(&repr_); }
  const Object* as_object() const { return std::get_if<11>(&repr_); }

  friend bool operator==(const OwnedValue&, const OwnedValue&) = default;

 private:
  using Repr = std::variant<std::monostate, std::string, PreTokenizedString, uint64_t, int64_t, double, bool,
                            common::DateTime, Facet, std::vector<uint8_t>, Array, Object, Ipv6Addr>;
  explicit OwnedValue(Repr repr) : repr_(std::move(repr)) {}
  Repr repr_;
};

}  // namespace teralith
