/*
 * Maps column type codes to types and names, compares numerical values, and parses text into the
 * first numerical type that fits. Parsing tries int64_t, then uint64_t, then double, and a double
 * with a whole value is turned back into an integer where the range allows.
 */
#include "teralith_columnar/value.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace teralith::columnar {

std::optional<ColumnType> column_type_from_code(uint8_t code) {
  // The limit matches the eight entries of the name table below, which is indexed by the same
  // number without a bounds check. A new type must extend both.
  if (code > 7) return std::nullopt;
  return static_cast<ColumnType>(code);
}

std::string_view column_type_name(ColumnType t) {
  static constexpr std::string_view kNames[] = {"I64", "U64", "F64", "Bytes", "Str", "Bool", "IpAddr", "DateTime"};
  return kNames[static_cast<uint8_t>(t)];
}

std::string_view numerical_type_name(NumericalType t) { return column_type_name(to_column_type(t)); }

// Values of different types are unequal even if the numbers agree, so I64 1 differs from U64 1.
// Two NaNs count as equal, unlike with plain double comparison.
bool operator==(const NumericalValue& a, const NumericalValue& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case NumericalType::I64: return a.i64 == b.i64;
    case NumericalType::U64: return a.u64 == b.u64;
    case NumericalType::F64: return a.f64 == b.f64 || (std::isnan(a.f64) && std::isnan(b.f64));
  }
  return false;
}

namespace {

template <class T>
std::optional<T> parse_int(std::string_view text) {
  // from_chars takes no leading plus, so one is removed by hand; the sign checks below then keep
  // "+-5" from passing as -5.
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  if (text.empty() || text[0] == '+') return std::nullopt;
  if (text[0] == '-' && (plus || std::is_unsigned_v<T>)) return std::nullopt;
  T value;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow and leftover characters both fail, which lets the caller try the next type.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> parse_float(std::string_view text) {
  std::string owned(text);
  // strtod would skip leading white space, so it is refused beforehand. The copy supplies the
  // terminating null that strtod needs.
  if (owned.empty() || std::isspace(static_cast<unsigned char>(owned[0]))) return std::nullopt;
  // strtod also takes hexadecimal floats, which the standard decimal parser does not.
  const size_t digits_at = (owned[0] == '+' || owned[0] == '-') ? 1 : 0;
  if (owned.size() > digits_at + 1 && owned[digits_at] == '0' && (owned[digits_at + 1] | 0x20) == 'x') return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(owned.c_str(), &end);
  if (end != owned.c_str() + owned.size()) return std::nullopt;
  return v;
}

}  // namespace

std::expected<NumericalValue, std::string> NumericalValue::from_str(std::string_view text) {
  if (auto i = parse_int<int64_t>(text)) return from_i64(*i);
  if (auto u = parse_int<uint64_t>(text)) return from_u64(*u);
  auto f = parse_float(text);
  if (!f) return std::unexpected("InvalidData");
  const double x = *f;
  if (std::isnan(x) || std::isinf(x) || x - std::trunc(x) != 0.0) return from_f64(x);
  constexpr double two63 = 9223372036854775808.0, two64 = 18446744073709551616.0;
  // Whole values become integers: "12.0" gives I64 12 and "1e19" gives U64. At 2^63 the cast would
  // overflow, so that value saturates to INT64_MAX.
  if (std::fabs(x) <= two63) return from_i64(x >= two63 ? INT64_MAX : static_cast<int64_t>(x));
  if (x >= 0 && x <= two64) return from_u64(x >= two64 ? UINT64_MAX : static_cast<uint64_t>(x));
  return from_f64(x);
}

}  // namespace teralith::columnar
