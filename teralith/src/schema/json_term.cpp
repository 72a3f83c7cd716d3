/*
 * Guesses the type of a query word and appends the typed value to a JSON term that so far holds
 * only a path. The readings are tried in a fixed order: date, signed integer, unsigned integer,
 * decimal number, boolean. The first that fits decides the type code and the 64-bit form of the
 * value. The parsers in the unnamed namespace take a word only as a whole, so trailing characters
 * make a reading fail and the next one is tried.
 */
#include "teralith/schema/json_term.hpp"

#include <charconv>
#include <algorithm>
#include <cmath>

#include "heldbytes/panic.hpp"
#include "schema/rfc3339.hpp"
#include "strict_json/read_double.hpp"
#include "teralith_common/order_preserving.hpp"

namespace teralith {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Optional sign, then decimal digits only.
template <class Int>
std::optional<Int> parse_integer(std::string_view word) {
  std::string_view digits = word;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
  }
  // Any minus sign rules out an unsigned target, even in "-0".
  if (negative && std::is_unsigned_v<Int>) return std::nullopt;
  // from_chars takes a leading '-' but not '+'.
  const std::string_view text = negative ? word : digits;
  Int value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value too large for Int also ends here, which lets the caller go on to a wider type:
  // 9223372036854775808 fails as int64_t and is then read as uint64_t.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The power of ten of the first non-zero digit of a well-formed decimal number.
int64_t decimal_order(std::string_view number) {
  const size_t e = number.find_first_of("eE");
  const std::string_view mantissa = number.substr(0, e);
  int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = number.substr(e + 1);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    // The cap keeps a very long exponent from overflowing; only the sign of the final order
    // matters to the caller.
    for (char c : digits) exponent = std::min<int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  const size_t point = std::min(mantissa.find('.'), mantissa.size());
  for (size_t i = 0; i < mantissa.size(); ++i) {
    if (mantissa[i] < '1' || mantissa[i] > '9') continue;
    // In "12.5e3" the point is at 2 and the first digit at 0, giving 3 + 2 - 0 - 1 = 4. In "0.002"
    // the point is at 1 and the digit at 4, giving 0 - 3 = -3.
    return i < point ? exponent + static_cast<int64_t>(point - i - 1) : exponent - static_cast<int64_t>(i - point);
  }
  // All digits are zero, whatever the exponent says.
  return 0;
}

// Decimal notation only: optional sign, digits with an optional point (a digit on at
// least one side), optional exponent. No "inf" or "nan".
std::optional<double> parse_decimal_float(std::string_view word) {
  std::string_view rest = word;
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  size_t i = 0, mantissa_digits = 0;
  while (i < rest.size() && is_digit(rest[i])) ++i, ++mantissa_digits;
  if (i < rest.size() && rest[i] == '.') {
    ++i;
    while (i < rest.size() && is_digit(rest[i])) ++i, ++mantissa_digits;
  }
  // Refuses a bare sign, a lone point and words such as "e5", which have no digit before the
  // exponent.
  if (mantissa_digits == 0) return std::nullopt;
  if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
    ++i;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
    size_t exponent_digits = 0;
    while (i < rest.size() && is_digit(rest[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != rest.size()) return std::nullopt;
  double value = 0;
  // Reads the text without its sign, which is put back at the end, so a leading '+' never reaches
  // read_double.
  const auto [end, ec] = strict_json::read_double(rest.data(), rest.data() + rest.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Beyond the double range a float parse gives infinity, below it zero: which one
    // follows from the decimal order of magnitude.
    value = decimal_order(rest) > 0 ? HUGE_VAL : 0.0;
  } else if (ec != std::errc() || end != rest.data() + rest.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kTwoPow64 = 18446744073709551616.0;

}  // namespace

// Works on a copy of json_term and leaves the original unchanged. Gives none when the word fits no
// typed reading. The term must hold a JSON type code, a path and no value yet; anything else stops
// the program.
std::optional<Term> convert_to_fast_value_and_append_to_json_term(const Term& json_term, std::string_view word,
                                                                   bool truncate_date_for_search) {
  const auto& bytes = json_term.serialized_term();
  if (bytes.empty() || bytes[0] != to_code(TermType::Json) || !json_term.get_json_path()) {
    heldbytes::panic("expecting a Term with a json type and json path");
  }
  // With no value appended, the bytes are one type code, the path and a closing zero byte, hence
  // the path size plus 2.
  if (bytes.back() != 0 || json_term.get_json_path()->size() + 2 != bytes.size()) {
    heldbytes::panic("JSON value bytes should be empty");
  }
  Term term = json_term;
  if (auto date = parse_rfc3339_utc(word)) {
    int64_t nanos = date->into_timestamp_nanos();
    // Integer division drops the fraction of a second, so 10:00:00.75 becomes 10:00:00.
    if (truncate_date_for_search) nanos = nanos / 1'000'000'000 * 1'000'000'000;
    term.append_type_and_fast_value(TermType::Date, common::i64_to_u64(nanos));
    return term;
  }
  // Signed comes first, so an integer that fits both types always becomes I64. Only values from
  // 2^63 up reach the unsigned reading.
  if (auto i = parse_integer<int64_t>(word)) {
    term.append_type_and_fast_value(TermType::I64, common::i64_to_u64(*i));
    return term;
  }
  if (auto u = parse_integer<uint64_t>(word)) {
    term.append_type_and_fast_value(TermType::U64, *u);
    return term;
  }
  if (auto f = parse_decimal_float(word)) {
    const double v = *f;
    // Infinity must be ruled out by itself, since it equals its own truncation.
    const bool whole = std::isfinite(v) && v == std::trunc(v);
    // Whole numbers in decimal notation get the same term as the plain integer: "3.0" gives I64 3
    // and "1e3" gives I64 1000.
    if (whole && std::fabs(v) <= kTwoPow63) {
      // 2^63 itself saturates to the largest signed value.
      const int64_t i = v >= kTwoPow63 ? INT64_MAX : static_cast<int64_t>(v);
      term.append_type_and_fast_value(TermType::I64, common::i64_to_u64(i));
    } else if (whole && v >= 0 && v <= kTwoPow64) {
      // 2^64 does not fit in uint64_t and casting it would be undefined, so it becomes the largest
      // unsigned value.
      const uint64_t u = v >= kTwoPow64 ? UINT64_MAX : static_cast<uint64_t>(v);
      term.append_type_and_fast_value(TermType::U64, u);
    } else {
      // Left for fractions, infinities and whole numbers outside both integer ranges, such as
      // 1e30.
      term.append_type_and_fast_value(TermType::F64, common::f64_to_u64(v));
    }
    return term;
  }
  if (word == "true" || word == "false") {
    term.append_type_and_fast_value(TermType::Bool, word == "true" ? 1 : 0);
    return term;
  }
  return std::nullopt;
}

}  // namespace teralith
