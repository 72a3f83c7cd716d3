// Byte strings in the order the index keeps its keys: unsigned bytes, a prefix first.
//
// The same order as std::lexicographical_compare_three_way over the bytes, which not
// every standard library we build with has yet (libc++ 16 lacks it).

#pragma once

#include <compare>
#include <cstdint>
#include <cstring>
#include <span>

namespace teralith::common {

inline std::strong_ordering compare_bytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  if (common != 0) {
    const int c = std::memcmp(a.data(), b.data(), common);
    if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return a.size() <=> b.size();
}

}  // namespace teralith::common
