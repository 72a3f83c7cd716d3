#include "teralith_common/vint.hpp"

namespace teralith::common {
namespace {

IoError vint_eof() { return IoError(IoErrorKind::InvalidData, "Reach end of buffer while reading VInt"); }

}  // namespace

size_t VInt::serialize_into(uint64_t value, uint8_t (&buffer)[kMaxBytes]) {
  size_t n = 0;
  while (value >= 0x80) {
    buffer[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  }
  buffer[n++] = static_cast<uint8_t>(value | 0x80);
  return n;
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
  uint64_t result = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    if (i == kMaxBytes) return std::unexpected(invalid_data("VInt is longer than 10 bytes"));
    const uint8_t b = data[i];
    result |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
    if (b & 0x80) {
      data = data.subspan(i + 1);
      return result;
    }
  }
  return std::unexpected(vint_eof());
}

size_t VInt::encoded_len(uint64_t value) {
  size_t n = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++n;
  }
  return n;
}

void serialize_vint_u128(unsigned __int128 value, std::vector<uint8_t>& out) {
  while (value >= 0x80) {
    out.push_back(static_cast<uint8_t>(value & 0x7F));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value | 0x80));
}

IoResult<unsigned __int128> deserialize_vint_u128(std::span<const uint8_t>& data) {
  constexpr size_t kMaxU128Bytes = 19;
  unsigned __int128 result = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    if (i == kMaxU128Bytes) return std::unexpected(invalid_data("VInt is longer than 19 bytes"));
    const uint8_t b = data[i];
    result |= static_cast<unsigned __int128>(b & 0x7F) << (7 * i);
    if (b & 0x80) {
      data = data.subspan(i + 1);
      return result;
    }
  }
  return std::unexpected(vint_eof());
}

IoResult<std::pair<uint32_t, size_t>> read_u32_vint_no_advance(std::span<const uint8_t> data) {
  const size_t limit = data.size() < 5 ? data.size() : 5;
  for (size_t i = 0; i < limit; ++i) {
    if (!(data[i] & 0x80)) continue;
    uint32_t result = 0;
    for (size_t j = 0; j <= i; ++j) {
      // 32-bit arithmetic: of the fifth byte only its low 4 bits survive the shift.
      result |= static_cast<uint32_t>(j == 4 ? data[j] : (data[j] & 0x7F)) << (7 * j);
    }
    return std::pair<uint32_t, size_t>{result, i + 1};
  }
  return std::unexpected(invalid_data("Corrupted data. Invalid VInt 32"));
}

IoResult<uint32_t> read_u32_vint(std::span<const uint8_t>& cursor) {
  auto decoded = read_u32_vint_no_advance(cursor);
  if (!decoded) return std::unexpected(decoded.error());
  cursor = cursor.subspan(decoded->second);
  return decoded->first;
}

}  // namespace teralith::common
