// Value: building, access and structural equality.

#include <bit>
#include <cassert>

#include "strict_json/json.hpp"

namespace strict_json {

// Builds Values, gives access to their contents and compares them. A kind tag says which payload
// counts: booleans, strings, elements and members have fields of their own, while both integer
// classes and floats share the 64 bits of bits_. The factories set tag and payload together, and
// containers start empty and grow through push and set.
Value::Value(bool b) : kind_(Kind::Bool), bool_(b) {}

Value::Value(std::string s) : kind_(Kind::String), string_(std::move(s)) {}
Value::Value(std::string_view s) : Value(std::string(s)) {}
// Without this overload a string literal would pick the bool constructor, since pointer to bool is
// a built-in conversion and ranks above one to a string class. The pointer must not be null.
Value::Value(const char* s) : Value(std::string(s)) {}

Value Value::null() { return Value(); }

Value Value::uint(uint64_t v) {
  Value out;
  out.kind_ = Kind::UInt;
  out.bits_ = v;
  return out;
}

Value Value::integer(int64_t v) {
  // Non-negative numbers take the UInt class, as they do when parsed, so integer(5) and the text
  // `5` have the same kind.
  if (v >= 0) return uint(static_cast<uint64_t>(v));
  Value out;
  out.kind_ = Kind::Int;
  out.bits_ = static_cast<uint64_t>(v);
  return out;
}

Value Value::number(double v) {
  Value out;
  out.kind_ = Kind::Float;
  out.bits_ = std::bit_cast<uint64_t>(v);
  return out;
}

Value Value::array() {
  Value out;
  out.kind_ = Kind::Array;
  return out;
}

Value Value::object() {
  Value out;
  out.kind_ = Kind::Object;
  return out;
}

// The accessors assert their precondition in debug builds; in release builds a wrong kind
// reads as the empty or zero value, never as memory that is not there.
bool Value::as_bool() const {
  assert(is_bool());
  return bool_;
}

uint64_t Value::as_uint() const {
  assert(is_uint());
  // The tag is checked because bits_ is shared: the bits of the float 1.0 would otherwise read as
  // 4607182418800017408.
  return is_uint() ? bits_ : 0;
}

int64_t Value::as_int() const {
  assert(is_int());
  return is_int() ? static_cast<int64_t>(bits_) : 0;
}

double Value::as_float() const {
  assert(is_float());
  return is_float() ? std::bit_cast<double>(bits_) : 0.0;
}

const std::string& Value::as_string() const {
  assert(is_string());
  return string_;
}

const std::vector<Value>& Value::items() const {
  assert(is_array());
  return items_;
}

std::vector<Value>& Value::items() {
  assert(is_array());
  return items_;
}

const std::vector<Member>& Value::members() const {
  assert(is_object());
  return members_;
}

std::vector<Member>& Value::members() {
  assert(is_object());
  return members_;
}

Value& Value::push(Value v) {
  assert(is_array());
  items_.push_back(std::move(v));
  // The reference points into the vector, so a later push may reallocate and leave it dangling.
  return items_.back();
}

// Appends without looking for the key, so setting a key twice keeps two members. The returned
// reference lasts only until the next set may move the members.
Value& Value::set(std::string key, Value v) {
  assert(is_object());
  members_.push_back(Member{std::move(key), Position{}, std::move(v)});
  return members_.back().value;
}

const Value* Value::find(std::string_view key) const {
  assert(is_object());
  // Searches from the back so that the last duplicate wins: {"b":1,"a":2,"b":3} gives 3 for "b".
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

namespace {

bool is_integer(Kind k) { return k == Kind::UInt || k == Kind::Int; }

// "-0" reads as Int 0 but is written back as "0", which reads as UInt 0: both are the
// integer zero, so integers compare by their value, whatever their class.
bool same_integer(const Value& a, const Value& b) {
  if (a.kind() == b.kind()) return a.is_uint() ? a.as_uint() == b.as_uint() : a.as_int() == b.as_int();
  const Value& u = a.is_uint() ? a : b;
  const Value& i = a.is_uint() ? b : a;
  // Across the classes only zero can match. Int -1 and UInt 18446744073709551615 have the same
  // bits but are different numbers.
  return i.as_int() == 0 && u.as_uint() == 0;
}

}  // namespace

bool operator==(const Value& a, const Value& b) {
  // Must come before the kind test, which would call Int 0 and UInt 0 different.
  if (is_integer(a.kind_) && is_integer(b.kind_)) return same_integer(a, b);
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::Null: return true;
    case Kind::Bool: return a.bool_ == b.bool_;
    // Compares as doubles, not bits: 0.0 equals -0.0, and NaN does not equal itself.
    case Kind::Float: return a.as_float() == b.as_float();
    case Kind::String: return a.string_ == b.string_;
    case Kind::Array: return a.items_ == b.items_;
    case Kind::Object: return a.members_ == b.members_;
    case Kind::UInt:
    case Kind::Int: break;
  }
  return false;
}

}  // namespace strict_json
