/*
 * Reads and writes unsigned integers as groups of seven bits, lowest group first, with the high
 * bit set on the last byte. One template decodes all widths, and the functions around it turn its
 * status into a null pointer or an InvalidData error. A failed read leaves the caller's span where
 * it was. Encoding fills a fixed stack buffer first and then passes on the bytes used.
 */
#include "teralith_common/vint.hpp"
#include "teralith_common/try.hpp"

namespace teralith::common {
namespace {

// Truncated means the input ended before a byte with the high bit; Overflow means the value does
// not fit the width.
enum class Decode { Ok, Truncated, Overflow };

// The decoder of every width. On success `p` moves past the value.
template <class T>
Decode decode_groups(const uint8_t*& p, const uint8_t* limit, T& out) {
  constexpr unsigned kBits = sizeof(T) * 8;
  // Bits divided by seven, rounded up: 5 bytes for 32 bits, 10 for 64 and 19 for 128.
  constexpr size_t kMaxBytes = (kBits + 6) / 7;
  T result = 0;
  for (size_t i = 0; i < kMaxBytes; ++i) {
    // Tested before each byte is read, so empty input is Truncated and nothing past limit is
    // touched.
    if (p + i == limit) return Decode::Truncated;
    const uint8_t b = p[i];
    const uint8_t group = b & 0x7F;
    // For 32 bits the fifth byte has shift 28, which leaves 4 bits, so a group above 0x0F
    // overflows.
    const unsigned shift = static_cast<unsigned>(7 * i);
    // The last byte a width allows holds only the bits that are left of it.
    if (kBits - shift < 7 && (group >> (kBits - shift)) != 0) return Decode::Overflow;
    result |= static_cast<T>(group) << shift;
    // A set high bit ends the value here, the reverse of LEB128. The bytes 2C 82 give 44 + (2 <<
    // 7) = 300. `p` and `out` change only at this point, so a failure leaves both alone.
    if (b & 0x80) {
      p += i + 1;
      out = result;
      return Decode::Ok;
    }
  }
  // All the bytes the width allows were read and none carried the end mark.
  return Decode::Overflow;
}

// The span form over decode_groups, with the engine reader's error texts.
template <class T>
IoResult<T> deserialize_groups(std::span<const uint8_t>& data, const char* overflow_text) {
  const uint8_t* p = data.data();
  T value = 0;
  switch (decode_groups(p, data.data() + data.size(), value)) {
    case Decode::Ok: break;
    case Decode::Truncated: return std::unexpected(invalid_data("Reach end of buffer while reading VInt"));
    case Decode::Overflow: return std::unexpected(invalid_data(overflow_text));
  }
  data = data.subspan(static_cast<size_t>(p - data.data()));
  return value;
}

}  // namespace

const uint8_t* decode_vint32(const uint8_t* p, const uint8_t* limit, uint32_t* value) {
  return decode_groups(p, limit, *value) == Decode::Ok ? p : nullptr;
}

const uint8_t* decode_vint64(const uint8_t* p, const uint8_t* limit, uint64_t* value) {
  return decode_groups(p, limit, *value) == Decode::Ok ? p : nullptr;
}

size_t VInt::serialize_into(uint64_t value, uint8_t (&buffer)[kMaxBytes]) {
  return static_cast<size_t>(encode_vint(buffer, value) - buffer);
}

void VInt::serialize_into_vec(uint64_t value, std::vector<uint8_t>& out) {
  uint8_t buffer[kMaxBytes];
  const size_t n = serialize_into(value, buffer);
  out.insert(out.end(), buffer, buffer + n);
}

IoResult<void> VInt::serialize(uint64_t value, Write& writer) {
  uint8_t buffer[kMaxBytes];
  const size_t n = serialize_into(value, buffer);
  return writer.write_all(std::span<const uint8_t>(buffer, n));
}

IoResult<uint64_t> VInt::deserialize(std::span<const uint8_t>& data) {
  return deserialize_groups<uint64_t>(data, "VInt overflows 64 bits");
}

// Encodes into a scratch buffer and counts, so the length agrees with what serialize writes.
size_t VInt::encoded_len(uint64_t value) {
  uint8_t buffer[kMaxBytes];
  return serialize_into(value, buffer);
}

void serialize_vint_u128(unsigned __int128 value, std::vector<uint8_t>& out) {
  uint8_t buffer[19];
  uint8_t* end = encode_vint_groups(buffer, value);
  out.insert(out.end(), buffer, end);
}

IoResult<unsigned __int128> deserialize_vint_u128(std::span<const uint8_t>& data) {
  return deserialize_groups<unsigned __int128>(data, "VInt overflows 128 bits");
}

// The second member is the number of bytes used, for the caller to skip. Cut-off and overflowing
// input give the same error, since decode_vint32 returns null for both.
IoResult<std::pair<uint32_t, size_t>> read_u32_vint_no_advance(std::span<const uint8_t> data) {
  uint32_t value = 0;
  const uint8_t* end = decode_vint32(data.data(), data.data() + data.size(), &value);
  if (end == nullptr) return std::unexpected(invalid_data("Corrupted data. Invalid VInt 32"));
  return std::pair<uint32_t, size_t>{value, static_cast<size_t>(end - data.data())};
}

IoResult<uint32_t> read_u32_vint(std::span<const uint8_t>& cursor) {
  // Returns early on an error, so the cursor moves only past a value that was decoded.
  auto decoded = FW_TRY(read_u32_vint_no_advance(cursor));
  cursor = cursor.subspan(decoded.second);
  return decoded.first;
}

}  // namespace teralith::common
