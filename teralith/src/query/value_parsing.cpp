/*
 * Turns query text into typed values, strictly: a reader either consumes the whole text or returns
 * an error string, and blanks are not skipped. The integer readers strip the sign and share
 * parse_magnitude, which is given the largest magnitude that sign allows. Floats are checked
 * against a fixed grammar before the C library sees them. Addresses are tried as IPv4 first and
 * then as IPv6, and both end up in the same sixteen-octet form.
 */
#include "query/value_parsing.hpp"

#include <array>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <limits>
#include <optional>

namespace teralith::query {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits of `text` as a magnitude; `max` is the largest allowed.
std::expected<uint64_t, NumberError> parse_magnitude(std::string_view digits, uint64_t max, const char* overflow) {
  // Reached when a text was only a sign: the callers report an empty text as "empty" themselves,
  // so "+" reads as an invalid digit.
  if (digits.empty()) return std::unexpected("invalid digit");
  uint64_t v = 0;
  for (char c : digits) {
    if (!is_digit(c)) return std::unexpected("invalid digit");
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so `v` can't wrap. With max 255 and v 25, the digit 5 gives (255 -
    // 5) / 10 = 25 and passes, while the digit 6 gives 24 and is refused.
    if (v > (max - d) / 10) return std::unexpected(overflow);
    v = v * 10 + d;
  }
  return v;
}

// Digits with at most one ".", at least one digit, then optionally "e" or "E", an optional
// sign and digits.
bool is_decimal_literal(std::string_view text) {
  size_t i = 0;
  size_t digits = 0;
  auto skip_digits = [&] {
    for (; i < text.size() && is_digit(text[i]); ++i) ++digits;
  };
  skip_digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    skip_digits();
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." does
  // not.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t exponent_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    // An exponent mark needs digits of its own: "1e" and "1e+" are refused.
    if (i == exponent_start) return false;
  }
  return i == text.size();
}

// Only `a` is folded, and only its ASCII letters, so `b` must already be lower case.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::optional<std::array<uint8_t, 4>> parse_ipv4(std::string_view text) {
  std::array<uint8_t, 4> out{};
  size_t i = 0;
  for (size_t part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
    // At most three digits are taken per part. In "1234.0.0.0" the fourth digit stands where a dot
    // is required, and the text is refused.
    const size_t start = i;
    unsigned v = 0;
    while (i < text.size() && is_digit(text[i]) && i - start < 3) v = v * 10 + static_cast<unsigned>(text[i++] - '0');
    const size_t len = i - start;
    // A leading zero would read as octal elsewhere; refuse it rather than guess.
    if (len == 0 || v > 255 || (len > 1 && text[start] == '0')) return std::nullopt;
    out[part] = static_cast<uint8_t>(v);
  }
  if (i != text.size()) return std::nullopt;
  return out;
}

// One to four hex digits.
std::optional<uint16_t> parse_group(std::string_view g) {
  if (g.empty() || g.size() > 4) return std::nullopt;
  unsigned v = 0;
  for (char c : g) {
    int d;
    if (is_digit(c)) d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v * 16 + static_cast<unsigned>(d);
  }
  return static_cast<uint16_t>(v);
}

// Hex groups separated by ":", the last one possibly a dotted IPv4 address (two groups).
std::optional<std::vector<uint16_t>> parse_groups(std::string_view text, bool ipv4_allowed_last) {
  std::vector<uint16_t> groups;
  // No text means no groups, which is not an error: it is what stands on either side of "::" when
  // that side is blank.
  if (text.empty()) return groups;
  size_t start = 0;
  while (true) {
    const size_t colon = text.find(':', start);
    const std::string_view g = text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (colon == std::string_view::npos && ipv4_allowed_last && g.find('.') != std::string_view::npos) {
      const auto v4 = parse_ipv4(g);
      if (!v4) return std::nullopt;
      groups.push_back(static_cast<uint16_t>(((*v4)[0] << 8) | (*v4)[1]));
      groups.push_back(static_cast<uint16_t>(((*v4)[2] << 8) | (*v4)[3]));
      return groups;
    }
    // An empty group fails here, so a leading, trailing or tripled colon is refused.
    const auto v = parse_group(g);
    if (!v) return std::nullopt;
    groups.push_back(*v);
    if (colon == std::string_view::npos) return groups;
    start = colon + 1;
  }
}

std::optional<Ipv6Addr> parse_ipv6(std::string_view text) {
  std::vector<uint16_t> groups;
  const size_t gap = text.find("::");
  // Without "::" the groups must come to exactly eight, a dotted tail counting as two.
  if (gap == std::string_view::npos) {
    auto all = parse_groups(text, true);
    if (!all || all->size() != 8) return std::nullopt;
    groups = std::move(*all);
  } else {
    auto head = parse_groups(text.substr(0, gap), false);
    auto tail = parse_groups(text.substr(gap + 2), true);
    // The gap has to stand for at least one zero group, hence at most seven written ones. A second
    // "::" leaves an empty group in the tail and fails there.
    if (!head || !tail || head->size() + tail->size() > 7) return std::nullopt;
    groups = std::move(*head);
    // Pads with zeros up to where the tail begins. For "1::2:3" the head has one group and the
    // tail two, so the list grows to 6 and the tail fills places 6 and 7.
    groups.resize(8 - tail->size(), 0);
    groups.insert(groups.end(), tail->begin(), tail->end());
  }
  Ipv6Addr addr;
  for (size_t i = 0; i < 8; ++i) {
    addr.octets[2 * i] = static_cast<uint8_t>(groups[i] >> 8);
    addr.octets[2 * i + 1] = static_cast<uint8_t>(groups[i] & 0xff);
  }
  return addr;
}

}  // namespace

std::expected<uint64_t, NumberError> parse_u64(std::string_view text) {
  if (text.empty()) return std::unexpected("empty");
  if (text.front() == '+') text.remove_prefix(1);
  return parse_magnitude(text, std::numeric_limits<uint64_t>::max(), "too large");
}

std::expected<int64_t, NumberError> parse_i64(std::string_view text) {
  if (text.empty()) return std::unexpected("empty");
  const bool negative = text.front() == '-';
  if (negative || text.front() == '+') text.remove_prefix(1);
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // The negative range reaches one further than the positive: 9223372036854775808 is accepted
  // after "-" and too large without it.
  auto magnitude = parse_magnitude(text, negative ? kMax + 1 : kMax, negative ? "too small" : "too large");
  if (!magnitude) return std::unexpected(magnitude.error());
  // Two's complement negation of the magnitude, written without overflowing.
  return negative ? static_cast<int64_t>(~*magnitude + 1) : static_cast<int64_t>(*magnitude);
}

std::expected<double, std::string> parse_f64(std::string_view text) {
  if (text.empty()) return std::unexpected("empty");
  bool negative = false;
  std::string_view body = text;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  // The sign is dropped for nan, so "-nan" and "nan" give the same value.
  if (equals_ignoring_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // strtod alone would also take leading blanks, hexadecimal floats and a second sign. This check
  // keeps them out, so "--1" and "0x10" are errors.
  if (!is_decimal_literal(body)) return std::unexpected("invalid float literal");
  // strtod in the C locale: the process locale may write its decimal point otherwise.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  // strtod needs a terminating zero, which a string_view does not promise.
  const std::string owned(body);
  char* end = nullptr;
  // Out of range reads as infinity or zero, as a correctly rounded reader gives.
  const double v = strtod_l(owned.c_str(), &end, c_locale);
  if (end != owned.c_str() + owned.size()) return std::unexpected("invalid float literal");
  return negative ? -v : v;
}

// Collects six bits per symbol in `acc` and emits a byte whenever eight are there. For "QQ==" both
// symbols are 16: after the second, acc is 1040 with 12 bits, 1040 >> 4 gives the byte 65, and the
// four bits left over are zero.
std::expected<std::vector<uint8_t>, std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::unexpected("Invalid input length.");
  // Padding is required, so an unpadded "QQ" is refused by its length alone.
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  // Only the one or two "=" at the end are cut off. An "=" further in is met as a symbol and
  // refused with its offset.
  const size_t data_len = text.size() - padding;
  for (size_t i = 0; i < data_len; ++i) {
    const int v = base64_value(text[i]);
    if (v < 0) return std::unexpected("Invalid symbol " + std::to_string(static_cast<uint8_t>(text[i])) + ", offset " + std::to_string(i) + ".");
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
      // Drops the bits already emitted, which keeps `acc` small and leaves just the unused bits
      // for the check at the end.
      acc &= (1u << bits) - 1;
    }
  }
  // Canonical form: the bits left over after the last byte are zero, and a final group
  // of one symbol carries no byte at all.
  if (data_len % 4 == 1) return std::unexpected("Invalid input length.");
  // "QR==" would give the same byte as "QQ==" but leaves the bit 1 over. Refusing it keeps one
  // spelling for each byte string.
  if (acc != 0) return std::unexpected("Invalid last symbol " + std::to_string(static_cast<uint8_t>(text[data_len - 1])) + ", offset " + std::to_string(data_len - 1) + ".");
  return out;
}

std::expected<Ipv6Addr, std::string> parse_ip_addr(std::string_view text) {
  if (const auto v4 = parse_ipv4(text)) {
    Ipv6Addr addr;
    addr.octets[10] = 0xff;
    addr.octets[11] = 0xff;
    for (size_t i = 0; i < 4; ++i) addr.octets[12 + i] = (*v4)[i];
    return addr;
  }
  if (const auto v6 = parse_ipv6(text)) return *v6;
  return std::unexpected("invalid IP address syntax");
}

}  // namespace teralith::query
