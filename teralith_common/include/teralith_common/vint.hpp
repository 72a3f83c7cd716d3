// VInt: the engine's variable-length unsigned integer.
//
// Layout: the value in groups of 7 bits, least significant group first, one group per
// byte in bits 0-6. Bit 7 is set on the LAST byte only (a stop bit, not a continuation
// bit): 0 -> 80, 127 -> FF, 128 -> 00 81, 300 -> 2C 82. A 64-bit value takes 1 to 10
// bytes (the tenth byte of a value from 2^63 on is 81), a 32-bit value at most 5, a
// 128-bit value at most 19.
//
// One encoder and one decoder serve every file and in-memory list of the engine, in two
// forms: pointer forms for inner loops over raw buffers, and span forms (a cursor that
// shrinks from the front) for readers that report I/O errors.
//
// Overflow rule, the same for every width: a value is read only when its stop bit comes
// within the width's byte count (5, 10 or 19) and no bit of it lies above the width. So
// for 32 bits the fifth byte may carry only 4 value bits: 7F 7F 7F 7F 8F is 2^32 - 1,
// while 7F 7F 7F 7F 9F is refused. An encoder of ours never writes such bytes; reading
// them means the data is damaged, and a damaged value must not pass for another one.
//
// Readers are bounded: they never read past their input.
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

inline constexpr size_t kMaxVIntBytes32 = 5;
inline constexpr size_t kMaxVIntBytes64 = 10;

// ---- Pointer forms ----------------------------------------------------------------------

// The encoder of every width: 7 bits a byte, low group first, stop bit on the last byte.
// Inline, as the postings and positions writers call it for every value they write.
template <class T>
inline uint8_t* encode_vint_groups(uint8_t* dst, T value) {
  while (value >= 0x80) {
    *dst++ = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  }
  *dst++ = static_cast<uint8_t>(value | 0x80);
  return dst;
}

// Writes the encoding of `value` at `dst` and returns the byte after the last one written.
// REQUIRES: room for the value's length (at most 5 bytes for a 32-bit value, 10 for 64).
inline uint8_t* encode_vint(uint8_t* dst, uint64_t value) { return encode_vint_groups(dst, value); }

// Decode one value from [p, limit) and return the byte after it, or nullptr when the
// bytes end before the stop bit or the value breaks the overflow rule.
const uint8_t* decode_vint32(const uint8_t* p, const uint8_t* limit, uint32_t* value);
// decode_vint32 for the inner loops of readers: most values there (document gaps,
// positions, which count characters) take one to three bytes and are decoded inline, the
// rest by decode_vint32.
inline const uint8_t* decode_vint32_short(const uint8_t* p, const uint8_t* limit, uint32_t* value) {
  if (limit - p >= 2) {
    if (p[0] & 0x80) {
      *value = p[0] & 0x7Fu;
      return p + 1;
    }
    if (p[1] & 0x80) {
      *value = p[0] | (p[1] & 0x7Fu) << 7;
      return p + 2;
    }
    if (limit - p >= 3 && (p[2] & 0x80)) {
      *value = p[0] | p[1] << 7 | (p[2] & 0x7Fu) << 14;
      return p + 3;
    }
  }
  return decode_vint32(p, limit, value);
}
const uint8_t* decode_vint64(const uint8_t* p, const uint8_t* limit, uint64_t* value);

// ---- Span and writer forms --------------------------------------------------------------

struct VInt {
  static constexpr size_t kMaxBytes = kMaxVIntBytes64;
  uint64_t value = 0;

  // Encodes `value` into `buffer` and returns the number of bytes used (1 to 10).
  static size_t serialize_into(uint64_t value, uint8_t (&buffer)[kMaxBytes]);
  static void serialize_into_vec(uint64_t value, std::vector<uint8_t>& out);
  // Writes the encoding of `value` with one write_all.
  static IoResult<void> serialize(uint64_t value, Write& writer);
  // Decodes one value from the front of `data` and moves `data` past it. Input that ends
  // before a stop bit fails with kind invalid data, "Reach end of buffer while reading
  // VInt"; a value past 64 bits fails with kind invalid data, "VInt overflows 64 bits".
  // On failure `data` is unchanged.
  static IoResult<uint64_t> deserialize(std::span<const uint8_t>& data);
  // Number of bytes that `value` takes.
  static size_t encoded_len(uint64_t value);
};

void serialize_vint_u128(unsigned __int128 value, std::vector<uint8_t>& out);
// Reads a value written by serialize_vint_u128 (at most 19 bytes), with the errors of
// VInt::deserialize ("VInt overflows 128 bits" past 128 bits).
IoResult<unsigned __int128> deserialize_vint_u128(std::span<const uint8_t>& data);

// Decodes one 32-bit value and moves `cursor` past it. Bytes that end before the stop
// bit, or a value that breaks the overflow rule, fail with kind invalid data, "Corrupted
// data. Invalid VInt 32", and leave `cursor` unchanged.
IoResult<uint32_t> read_u32_vint(std::span<const uint8_t>& cursor);
// The same decoding; returns the value and the number of bytes it took, moving nothing.
IoResult<std::pair<uint32_t, size_t>> read_u32_vint_no_advance(std::span<const uint8_t> data);

}  // namespace teralith::common
