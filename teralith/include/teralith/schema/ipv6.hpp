// An IPv6 address (IPv4 addresses are held in their IPv4-mapped form ::ffff:a.b.c.d).
//
// Thread safety: a plain value.

#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>

#include "teralith_common/compare_bytes.hpp"

namespace teralith {

struct Ipv6Addr {
  std::array<uint8_t, 16> octets{};  // network order

  static Ipv6Addr from_u128(unsigned __int128 v);
  unsigned __int128 to_u128() const;
  // The usual text form: lower-case hex groups, the longest run (two or more, the first
  // of equal runs) of zero groups as "::", and "::ffff:a.b.c.d" for mapped IPv4.
  std::string to_string() const;

  friend bool operator==(const Ipv6Addr&, const Ipv6Addr&) = default;
  friend std::strong_ordering operator<=>(const Ipv6Addr& a, const Ipv6Addr& b) {
    return common::compare_bytes(a.octets, b.octets);
  }
};

}  // namespace teralith
