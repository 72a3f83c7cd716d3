/*
 * Converts IPv6 addresses between 128-bit integers, sixteen octets with the most significant
 * first, and compressed hexadecimal text.
 */
#include "teralith/schema/ipv6.hpp"

#include <cstdio>

namespace teralith {

Ipv6Addr Ipv6Addr::from_u128(unsigned __int128 v) {
  Ipv6Addr a;
  // Fills from the last octet back, so octet 0 ends up with the top byte. to_u128 folds the octets
  // in that same order, which makes the two conversions exact inverses.
  for (int i = 15; i >= 0; --i) {
    a.octets[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
    v >>= 8;
  }
  return a;
}

unsigned __int128 Ipv6Addr::to_u128() const {
  unsigned __int128 v = 0;
  for (const uint8_t o : octets) v = (v << 8) | o;
  return v;
}

std::string Ipv6Addr::to_string() const {
  uint16_t groups[8];
  for (size_t i = 0; i < 8; ++i) groups[i] = static_cast<uint16_t>(octets[2 * i] << 8 | octets[2 * i + 1]);
  const bool mapped_v4 = groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 && groups[4] == 0 &&
                         groups[5] == 0xffff;
  if (mapped_v4) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "::ffff:%u.%u.%u.%u", octets[12], octets[13], octets[14], octets[15]);
    return buf;
  }
  size_t best_start = 8, best_len = 0;
  for (size_t i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < 8 && groups[j] == 0) ++j;
    // Strictly longer, so the first of two equal runs wins: 1:0:0:2:0:0:3:4 is written
    // 1::2:0:0:3:4.
    if (j - i > best_len) best_start = i, best_len = j - i;
    i = j;
  }
  // A lone zero group is written as a plain 0. A start of 8 is an index the loop below never
  // reaches, so no "::" appears.
  if (best_len < 2) best_start = 8, best_len = 0;
  std::string out;
  char buf[8];
  for (size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += "::";
      // The loop's own ++i skips the last group of the run.
      i += best_len - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out.push_back(':');
    std::snprintf(buf, sizeof buf, "%x", groups[i]);
    out += buf;
  }
  return out;
}

}  // namespace teralith
