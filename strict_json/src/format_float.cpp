// format_float: a double spelled as the writer spells it.
//
// The shortest digits that read back as the same double, laid out by the rules of the
// writer our stored files come from: with digits d (n of them) and value = d × 10^k,
// kk = n + k:
//   0 <= k and kk <= 16   digits, k zeros, ".0"          1e15     -> 1000000000000000.0
//   0 < kk <= 16          digits with the point inside   12.34
//   -5 < kk <= 0          "0.", -kk zeros, digits        0.001234
//   n == 1                digit, 'e', kk - 1             1e16, 1e-7
//   otherwise             d.ddd, 'e', kk - 1             1.234e33, 1.5e-7
// There is no '+' in exponents; non-finite values have no JSON spelling and become null.

#include <charconv>
#include <cmath>
#include <string>

#include "strict_json/json.hpp"

namespace strict_json {

namespace {

// |v| = digits × 10^k, the digits without leading or trailing zeros.
struct Digits {
  std::string digits;
  int k = 0;
};

// REQUIRES: v finite and not zero.
Digits shortest_digits(double v) {
  // Scientific form "d.ddde±X" of the shortest round-trip representation.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
  size_t e = text.find('e');
  Digits out;
  for (char c : text.substr(0, e)) {
    if (c != '.') out.digits.push_back(c);
  }
  int exponent = 0;
  std::string_view x = text.substr(e + 1);
  bool negative = x[0] == '-';
  std::from_chars(x.data() + 1, x.data() + x.size(), exponent);
  out.k = (negative ? -exponent : exponent) - static_cast<int>(out.digits.size()) + 1;
  return out;
}

}  // namespace

std::string format_float(double v) {
  if (!std::isfinite(v)) return "null";
  std::string out = std::signbit(v) ? "-" : "";
  if (v == 0) return out + "0.0";
  const Digits d = shortest_digits(v);
  const int n = static_cast<int>(d.digits.size());
  const int k = d.k;
  const int kk = n + k;
  if (k >= 0 && kk <= 16) {
    out += d.digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += d.digits.substr(0, static_cast<size_t>(kk));
    out += '.';
    out += d.digits.substr(static_cast<size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += d.digits;
  } else {
    out += d.digits[0];
    if (n > 1) {
      out += '.';
      out += d.digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

}  // namespace strict_json
