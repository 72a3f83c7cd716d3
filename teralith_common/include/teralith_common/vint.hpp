// VInt: the engine's variable-length unsigned integer.
//
// Layout: the value in groups of 7 bits, least significant group first, one group per
// byte in bits 0-6. Bit 7 is set on the LAST byte only (a stop bit, not a continuation
// bit): 0 -> 80, 127 -> FF, 128 -> 00 81, 300 -> 2C 82. A 64-bit value takes 1 to 10
// bytes (the tenth byte of a value from 2^63 on is 81), a 32-bit value at most 5, a
// 128-bit value at most 19.
//
// Readers are bounded: they never read past their input and never take more than 10
// bytes for a 64-bit value, so damaged data gives an error, not a crash.
//
// Thread safety: pure functions.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "teralith_common/io_error.hpp"
#include "teralith_common/write.hpp"

namespace teralith::common {

struct VInt {
  static constexpr size_t kMaxBytes = 10;
  uint64_t value = 0;

  // Encodes `value` into `buffer` and returns the number of bytes used (1 to 10).
  static size_t serialize_into(uint64_t value, uint8_t (&buffer)[kMaxBytes]);
  static void serialize_into_vec(uint64_t value, std::vector<uint8_t>& out);
  // Writes the encoding of `value` with one write_all.
  static IoResult<void> serialize(uint64_t value, Write& writer);
  // Decodes one value from the front of `data` and moves `data` past it. Input that ends
  // before a stop bit fails with kind invalid data, "Reach end of buffer while reading
  // VInt"; an eleventh byte without stop bit fails with kind invalid data too.
  static IoResult<uint64_t> deserialize(std::span<const uint8_t>& data);
  // Number of bytes that `value` takes.
  static size_t encoded_len(uint64_t value);
};

void serialize_vint_u128(unsigned __int128 value, std::vector<uint8_t>& out);
// Reads a value written by serialize_vint_u128 (at most 19 bytes).
IoResult<unsigned __int128> deserialize_vint_u128(std::span<const uint8_t>& data);

// Decodes one VInt of at most 5 bytes as a 32-bit value (of the fifth byte only its low
// 4 bits count) and moves `cursor` past it. A value without a stop bit in its first five
// bytes, or cut off by the end of `cursor`, fails with kind invalid data, "Corrupted
// data. Invalid VInt 32", and leaves `cursor` unchanged.
IoResult<uint32_t> read_u32_vint(std::span<const uint8_t>& cursor);
// The same decoding; returns the value and the number of bytes it took, moving nothing.
IoResult<std::pair<uint32_t, size_t>> read_u32_vint_no_advance(std::span<const uint8_t> data);

}  // namespace teralith::common
