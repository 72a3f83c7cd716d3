// strict_json: the one JSON reader and writer of the program and of the search engine.
//
// Reading is strict and its messages are the ones our stored files and callers rely on:
// syntax errors and typed-reading errors read like "invalid type: null, expected a string",
// "missing field `x`", "duplicate field `x`", "unknown variant `x`, expected `a` or `b`",
// and an error read from text carries the place where reading stopped, shown as
// " at line L column C" (line from 1; column = bytes read on that line, so an empty text
// fails at line 1 column 0).
//
// Values keep integer classes apart: a literal without fraction or exponent is UInt when
// it has no minus sign and Int when it has one (-0 included); any other number is Float.
// An integer literal outside the 64-bit ranges is read as Float. Objects keep their
// members in text order, duplicates included: whether a repeated key is an error is the
// record reader's business, not the parser's.
//
// Thread safety: values are plain data; functions here keep no state.

#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace strict_json {

// A place in a text: line from 1, column = bytes read on that line. Line 0 means
// "not read from text" (values built in code, or read from a value, not a text).
struct Position {
  uint32_t line = 0;
  uint32_t column = 0;
  bool known() const { return line != 0; }
  friend bool operator==(const Position&, const Position&) = default;
};

struct Error {
  std::string message;  // without position, e.g. "missing field `path`"
  Position position;    // where reading stopped; unknown for errors of built values
  // message, plus " at line L column C" when the position is known.
  std::string to_string() const;
};

enum class Kind : uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };

struct Member;

class Value {
 public:
  Value() = default;  // null
  explicit Value(bool b);
  explicit Value(std::string s);
  // Defined where Member is complete: a delegating constructor needs the destructor.
  explicit Value(std::string_view s);
  explicit Value(const char* s);
  static Value null();
  static Value uint(uint64_t v);
  static Value integer(int64_t v);  // UInt when v >= 0, else Int
  static Value number(double v);    // Float
  static Value array();
  static Value object();

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_uint() const { return kind_ == Kind::UInt; }
  bool is_int() const { return kind_ == Kind::Int; }
  bool is_float() const { return kind_ == Kind::Float; }
  bool is_number() const { return kind_ == Kind::UInt || kind_ == Kind::Int || kind_ == Kind::Float; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }

  // REQUIRES: the matching kind.
  bool as_bool() const;
  uint64_t as_uint() const;
  int64_t as_int() const;
  double as_float() const;
  const std::string& as_string() const;
  const std::vector<Value>& items() const;
  std::vector<Value>& items();
  const std::vector<Member>& members() const;
  std::vector<Member>& members();

  // Building. REQUIRES: an array (push) or an object (set). `set` appends a member;
  // it does not replace one with the same key.
  Value& push(Value v);
  Value& set(std::string key, Value v);

  // The last member with this key, or nullptr. REQUIRES: an object.
  const Value* find(std::string_view key) const;

  // Where reading stopped after this value: just past its last byte for scalars; just past
  // the opening bracket for arrays and objects, and `close()` just past the closing one.
  Position end() const { return end_; }
  Position close() const { return close_; }

  // Structural; positions ignored. Integers compare by value whatever their class (the
  // Int read from "-0" equals UInt 0); an integer never equals a Float.
  friend bool operator==(const Value& a, const Value& b);

 private:
  friend class Parser;
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  uint64_t bits_ = 0;  // UInt, Int (two's complement) or Float (bit pattern)
  std::string string_;
  std::vector<Value> items_;
  std::vector<Member> members_;
  Position end_;
  Position close_;
};

struct Member {
  std::string key;
  Position key_end;  // just past the key's closing quote
  Value value;
  friend bool operator==(const Member& a, const Member& b) { return a.key == b.key && a.value == b.value; }
};

// ---- Reading text -------------------------------------------------------------------

struct ParseOptions {
  // Arrays and objects nested this many levels deep fail with "recursion limit exceeded"
  // (so 127 levels read with the default, as the standard reader allows). The parser
  // recurses once per level. REQUIRES: small enough for the caller's stack (a few thousand).
  uint32_t max_depth = 128;
};

// Reads one value; only white space may follow it ("trailing characters" otherwise).
// Invalid UTF-8 anywhere in the text fails (the position is where it was found).
std::expected<Value, Error> parse(std::string_view text, ParseOptions options = {});

// ---- Writing ------------------------------------------------------------------------

// Compact: no white space at all. Members in their order.
std::string write_compact(const Value& v);
// Pretty: two spaces a level, one member or element a line, `"key": value`,
// empty containers as {} and [], no newline at the end.
std::string write_pretty(const Value& v);
// A float as the writer spells it: shortest round-trip digits, "1.0" for whole numbers,
// exponent form ("1e16", "1.5e-7") outside the plain range; non-finite values as null.
std::string format_float(double v);

// ---- Messages of typed reading --------------------------------------------------------

// How a found value is named in messages: "null", "boolean `true`", "integer `5`",
// "integer `-5`", "floating point `1.5`", "string \"x\"", "sequence", "map". Floats are
// spelled as format_float spells them ("1e21", "240.0"; NaN, inf and -inf by name);
// strings are quoted with \" \\ \n \r \t \0 and \u{..} escapes for invisible characters.
std::string describe(const Value& v);

Error invalid_type(const Value& found, std::string_view expected);   // "invalid type: {}, expected {}"
Error invalid_value(const Value& found, std::string_view expected);  // "invalid value: {}, expected {}"
Error invalid_length(size_t length, std::string_view expected, Position at);  // "invalid length {}, expected {}"
Error missing_field(std::string_view name, Position at);             // "missing field `{}`"
Error duplicate_field(std::string_view name, Position at);           // "duplicate field `{}`"
// "unknown field `{}`, expected {}" / "unknown variant `{}`, expected {}", the expected
// part as `a`, `a` or `b`, or one of `a`, `b`, `c` ("there are no fields"/"there are no
// variants" for none).
Error unknown_field(std::string_view name, std::span<const std::string_view> expected, Position at);
Error unknown_variant(std::string_view name, std::span<const std::string_view> expected, Position at);
Error custom(std::string message, Position at = {});

// ---- Scalars ------------------------------------------------------------------------
// Each fails as the standard readers do: a value of another kind with invalid_type
// (expected "a string", "a boolean", "u8" … "u64", "i8" … "i64", "f32", "f64"), an
// integer outside the target's range with invalid_value. Floats accept integers.

std::expected<std::string, Error> read_string(const Value& v);
std::expected<bool, Error> read_bool(const Value& v);
std::expected<uint8_t, Error> read_u8(const Value& v);
std::expected<uint16_t, Error> read_u16(const Value& v);
std::expected<uint32_t, Error> read_u32(const Value& v);
std::expected<uint64_t, Error> read_u64(const Value& v);
std::expected<int8_t, Error> read_i8(const Value& v);
std::expected<int16_t, Error> read_i16(const Value& v);
std::expected<int32_t, Error> read_i32(const Value& v);
std::expected<int64_t, Error> read_i64(const Value& v);
std::expected<float, Error> read_f32(const Value& v);
std::expected<double, Error> read_f64(const Value& v);

// null gives none; anything else goes to `read`.
template <class T>
std::expected<std::optional<T>, Error> read_optional(
    const Value& v, const std::function<std::expected<T, Error>(const Value&)>& read) {
  if (v.is_null()) return std::optional<T>{};
  auto r = read(v);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::optional<T>(std::move(*r));
}

// ---- Records ------------------------------------------------------------------------

enum class Presence : uint8_t {
  Required,   // absent key: "missing field"; absent in the array form: invalid length
  Optional,   // absent key: none; absent in the array form: invalid length
  Defaulted,  // absent key or absent at the end of the array form: the default
};

struct Field {
  std::string_view name;
  Presence presence = Presence::Required;
};

enum class UnknownFields : uint8_t { Ignore, Deny };
enum class ArrayForm : uint8_t { Refuse, Accept };

// Reads a record. `expecting` names it in messages ("struct Settings").
// Object form: members are visited in text order; a member whose key is fields[i].name
// is handed to read(i, value) (a second one fails with "duplicate field" at its key);
// other keys are skipped, or refused with "unknown field" under UnknownFields::Deny.
// After the last member the first absent Required field fails with "missing field" at
// the closing brace. Absent Optional and Defaulted fields are simply not visited.
// Array form (when accepted): element i goes to read(i, element); missing elements of
// Defaulted fields are not visited, and the first missing element of any other field fails
// with "invalid length i, expected {expecting} with N elements" (i being that field's
// index, so ["a"] for fields Required, Defaulted, Required fails with length 2); extra
// elements fail with "invalid length LEN, expected fewer elements in array", both at the
// closing bracket. Any other kind fails with invalid_type(v, expecting).
using FieldReader = std::function<std::expected<void, Error>(size_t index, const Value& value)>;
std::expected<void, Error> read_record(const Value& v, std::string_view expecting,
                                       std::span<const Field> fields, UnknownFields unknown,
                                       ArrayForm array_form, const FieldReader& read);

// Reads a unit-only enumeration: a string naming a variant, or an object with exactly one
// member whose key names a variant and whose value is null. Gives the variant's index.
// An unknown name fails with unknown_variant (at the string's end or the key's end); other
// kinds with invalid_type(v, "string or map"); an object without exactly one member with
// invalid_value(v, "map with a single key"); a member value other than null with
// invalid_type(value, "unit").
std::expected<size_t, Error> read_variant(const Value& v, std::span<const std::string_view> variants);

}  // namespace strict_json
