// Maps signed integers and floats onto unsigned 64-bit numbers so that unsigned
// comparison follows the numeric order of the originals. Terms, stored floats and
// columns all rely on it.
//
// Floats: a value with the sign bit clear gets the sign bit set; a negative value has all
// bits inverted. So -0.0 (2^63 - 1) sorts just below +0.0 (2^63), NaNs with the sign bit
// clear above +infinity and those with it set below -infinity.
//
// Thread safety: pure functions.

#pragma once

#include <bit>
#include <cstdint>

namespace teralith::common {

inline constexpr uint64_t kHighestBit = uint64_t{1} << 63;

constexpr uint64_t i64_to_u64(int64_t v) { return static_cast<uint64_t>(v) ^ kHighestBit; }
constexpr int64_t u64_to_i64(uint64_t v) { return static_cast<int64_t>(v ^ kHighestBit); }

constexpr uint64_t f64_to_u64(double v) {
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  return (bits & kHighestBit) == 0 ? bits | kHighestBit : ~bits;
}
constexpr double u64_to_f64(uint64_t v) {
  return std::bit_cast<double>((v & kHighestBit) != 0 ? v & ~kHighestBit : ~v);
}

}  // namespace teralith::common
