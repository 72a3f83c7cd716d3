// Scalar readers. Integers of either class convert when the value fits the target and
// fail with "invalid value" when it does not; floats and every other kind fail with
// "invalid type", as the standard readers do. Floats accept any number.

#include <limits>

#include "strict_json/json.hpp"

namespace strict_json {

namespace {

// Converts a Value into a C++ scalar, or into an Error that names what was expected. Integer
// readers share one template that looks at the value's class first and the target's range second,
// so the final cast cannot change the number. The two float readers share a helper that works in
// double. The string and boolean readers test the kind before they call an accessor, because the
// accessors assert it.
template <class T>
std::expected<T, Error> read_integer(const Value& v, std::string_view name) {
  using Limits = std::numeric_limits<T>;
  if (v.is_uint()) {
    if (v.as_uint() <= static_cast<uint64_t>(Limits::max())) return static_cast<T>(v.as_uint());
    return std::unexpected(invalid_value(v, name));
  }
  if (v.is_int()) {
    const int64_t i = v.as_int();
    // The lower bound depends on the target: i8 takes -128 and refuses -129, while an unsigned
    // target takes an Int only if it is 0, which is what `-0` reads as.
    const bool fits = Limits::is_signed ? i >= static_cast<int64_t>(Limits::min()) : i >= 0;
    // A negative number skips the upper check, because cast to uint64_t it becomes huge: -1 would
    // be compared as 18446744073709551615 and refused for i8.
    if (fits && (i < 0 || static_cast<uint64_t>(i) <= static_cast<uint64_t>(Limits::max()))) return static_cast<T>(i);
    return std::unexpected(invalid_value(v, name));
  }
  return std::unexpected(invalid_type(v, name));
}

// Integers are accepted too, but above 2^53 not each one has a double of its own, so large ones
// may be rounded.
std::expected<double, Error> read_number(const Value& v, std::string_view name) {
  switch (v.kind()) {
    case Kind::UInt: return static_cast<double>(v.as_uint());
    case Kind::Int: return static_cast<double>(v.as_int());
    case Kind::Float: return v.as_float();
    default: return std::unexpected(invalid_type(v, name));
  }
}

}  // namespace

std::expected<std::string, Error> read_string(const Value& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.as_string();
}

std::expected<bool, Error> read_bool(const Value& v) {
  if (!v.is_bool()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.as_bool();
}

std::expected<uint8_t, Error> read_u8(const Value& v) { return read_integer<uint8_t>(v, "u8"); }
std::expected<uint16_t, Error> read_u16(const Value& v) { return read_integer<uint16_t>(v, "u16"); }
std::expected<uint32_t, Error> read_u32(const Value& v) { return read_integer<uint32_t>(v, "u32"); }
std::expected<uint64_t, Error> read_u64(const Value& v) { return read_integer<uint64_t>(v, "u64"); }
std::expected<int8_t, Error> read_i8(const Value& v) { return read_integer<int8_t>(v, "i8"); }
std::expected<int16_t, Error> read_i16(const Value& v) { return read_integer<int16_t>(v, "i16"); }
std::expected<int32_t, Error> read_i32(const Value& v) { return read_integer<int32_t>(v, "i32"); }
std::expected<int64_t, Error> read_i64(const Value& v) { return read_integer<int64_t>(v, "i64"); }

std::expected<float, Error> read_f32(const Value& v) {
  auto d = read_number(v, "f32");
  if (!d) return std::unexpected(d.error());
  return static_cast<float>(*d);
}

std::expected<double, Error> read_f64(const Value& v) { return read_number(v, "f64"); }

}  // namespace strict_json
