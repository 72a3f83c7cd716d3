#pragma once

// Reading the typed values a user writes in a query: integers, floats, bools, Base64
// bytes and IP addresses. Each reader takes the whole text (no surrounding blanks) or
// says why not.
//
// Thread safety: pure functions.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "teralith/schema/ipv6.hpp"

namespace teralith::query {

// Why an integer did not read: "empty", "invalid digit", "too large" or "too small".
using NumberError = std::string;

// Decimal digits with an optional leading "+".
std::expected<uint64_t, NumberError> parse_u64(std::string_view text);
// Decimal digits with an optional leading "+" or "-".
std::expected<int64_t, NumberError> parse_i64(std::string_view text);
// A decimal floating-point number (exponent allowed), or inf, infinity or nan in any case,
// each with an optional sign. Errors: "empty" or "invalid float literal".
std::expected<double, std::string> parse_f64(std::string_view text);
// Standard Base64 ("+" and "/") with canonical padding.
std::expected<std::vector<uint8_t>, std::string> decode_base64(std::string_view text);
// An IPv6 address, or an IPv4 address in dotted decimal (held IPv4-mapped).
std::expected<Ipv6Addr, std::string> parse_ip_addr(std::string_view text);

}  // namespace teralith::query
