// Leb128: the standard unsigned LEB128 of the sorted-string table: 7 bits per byte,
// least significant group first, the high bit 0x80 set on every byte but the LAST
// (0 -> 00, 300 -> AC 02). At most 10 bytes for a u64.
//
// Not the engine's VInt (teralith_common/vint.hpp), which marks the last byte instead.
//
// Thread safety: pure functions.

#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace teralith::sstable {

struct Leb128 {
  static void append(uint64_t value, std::vector<uint8_t>& out) {
    while (value >= 0x80) {
      out.push_back(static_cast<uint8_t>(value | 0x80));
      value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
  }

  // Reads one number from data[pos..], moving pos past it. Lenient like the block reader:
  // no byte left gives 0, a number cut off by the end of `data` ends there, and bits past
  // the 64th are dropped.
  static uint64_t read_lenient(std::span<const uint8_t> data, size_t& pos) {
    uint64_t value = 0;
    unsigned shift = 0;
    while (pos < data.size()) {
      const uint8_t b = data[pos++];
      if (shift < 64) value |= static_cast<uint64_t>(b & 0x7F) << shift;
      shift += 7;
      if ((b & 0x80) == 0) break;
    }
    return value;
  }
};

}  // namespace teralith::sstable
