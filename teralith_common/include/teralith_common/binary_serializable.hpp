// BinarySerializable: the fixed encodings that the engine's file formats are built from.
//
// Layouts: u8 is one byte; u16, u32 and u64 are 2, 4 and 8 bytes little-endian; i64 is
// its two's complement as u64; f64 its IEEE bits as u64; bool one byte (0 or 1); a byte
// string or text is a VInt length then the bytes (texts in UTF-8); VInt as in vint.hpp.
//
// Reading works on a byte cursor (a span that shrinks from the front). A fixed-width read
// with too few bytes left fails with kind unexpected end of file, "failed to fill whole
// buffer"; a byte string whose length passes the end of the input fails the same way.
//
// Thread safety: pure functions.

#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "heldbytes/held_bytes.hpp"
#include "teralith_common/io_error.hpp"
#include "teralith_common/vint.hpp"
#include "teralith_common/write.hpp"
#include "teralith_common/try.hpp"

namespace teralith::common {

template <class T>
struct BinarySerializable;  // specialised below for each encoded type

// Little-endian fixed-width helpers, usable on their own.
template <class U>
IoResult<void> write_le(U value, Write& writer) {
  static_assert(std::is_unsigned_v<U>);
  uint8_t buf[sizeof(U)];
  for (size_t i = 0; i < sizeof(U); ++i) buf[i] = static_cast<uint8_t>(value >> (8 * i));
  return writer.write_all(std::span<const uint8_t>(buf, sizeof(U)));
}

template <class U, class Alloc>
void append_le(U value, std::vector<uint8_t, Alloc>& out) {
  static_assert(std::is_unsigned_v<U>);
  for (size_t i = 0; i < sizeof(U); ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// REQUIRES: bytes.size() >= sizeof(U).
template <class U>
U load_le(std::span<const uint8_t> bytes) {
  U value = 0;
  for (size_t i = 0; i < sizeof(U); ++i) value |= static_cast<U>(bytes[i]) << (8 * i);
  return value;
}

template <class U>
IoResult<U> read_le(std::span<const uint8_t>& data) {
  if (data.size() < sizeof(U)) return std::unexpected(unexpected_eof());
  U value = load_le<U>(data);
  data = data.subspan(sizeof(U));
  return value;
}

template <class U>
  requires std::is_unsigned_v<U> && (!std::is_same_v<U, bool>)
struct BinarySerializable<U> {
  static constexpr size_t kNumBytes = sizeof(U);
  static IoResult<void> serialize(U value, Write& writer) { return write_le<U>(value, writer); }
  static IoResult<U> deserialize(std::span<const uint8_t>& data) { return read_le<U>(data); }
};

template <>
struct BinarySerializable<int64_t> {
  static constexpr size_t kNumBytes = 8;
  static IoResult<void> serialize(int64_t value, Write& writer) {
    return write_le<uint64_t>(static_cast<uint64_t>(value), writer);
  }
  static IoResult<int64_t> deserialize(std::span<const uint8_t>& data) {
    auto v = FW_TRY(read_le<uint64_t>(data));
    return static_cast<int64_t>(v);
  }
};

template <>
struct BinarySerializable<double> {
  static constexpr size_t kNumBytes = 8;
  static IoResult<void> serialize(double value, Write& writer) {
    return write_le<uint64_t>(std::bit_cast<uint64_t>(value), writer);
  }
  static IoResult<double> deserialize(std::span<const uint8_t>& data) {
    auto v = FW_TRY(read_le<uint64_t>(data));
    return std::bit_cast<double>(v);
  }
};

template <>
struct BinarySerializable<bool> {
  static constexpr size_t kNumBytes = 1;
  static IoResult<void> serialize(bool value, Write& writer) { return write_le<uint8_t>(value ? 1 : 0, writer); }
  // Any byte other than 0 and 1 is invalid data.
  static IoResult<bool> deserialize(std::span<const uint8_t>& data) {
    auto v = FW_TRY(read_le<uint8_t>(data));
    if (v > 1) return std::unexpected(invalid_data("invalid bool value on deserialization, data corrupted"));
    return v == 1;
  }
};

template <>
struct BinarySerializable<VInt> {
  static IoResult<void> serialize(VInt value, Write& writer) { return VInt::serialize(value.value, writer); }
  static IoResult<VInt> deserialize(std::span<const uint8_t>& data) {
    auto v = FW_TRY(VInt::deserialize(data));
    return VInt{v};
  }
};

// Reads a VInt length and then that many bytes, which stay in `data`'s storage.
IoResult<std::span<const uint8_t>> read_length_prefixed(std::span<const uint8_t>& data);

template <>
struct BinarySerializable<std::string> {
  static IoResult<void> serialize(std::string_view value, Write& writer) {
    FW_TRY(VInt::serialize(value.size(), writer));
    return writer.write_all(value);
  }
  static IoResult<std::string> deserialize(std::span<const uint8_t>& data) {
    auto bytes = FW_TRY(read_length_prefixed(data));
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
};

template <>
struct BinarySerializable<std::vector<uint8_t>> {
  static IoResult<void> serialize(std::span<const uint8_t> value, Write& writer) {
    FW_TRY(VInt::serialize(value.size(), writer));
    return writer.write_all(value);
  }
  static IoResult<std::vector<uint8_t>> deserialize(std::span<const uint8_t>& data) {
    auto bytes = FW_TRY(read_length_prefixed(data));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }
};

// Reading from the front of a HeldBytes view, which advances past what was read. Too few
// bytes give kind unexpected end of file, "failed to fill whole buffer" (a VInt cut off:
// kind invalid data, "Reach end of buffer while reading VInt"); the view is then unchanged.
template <class U>
IoResult<U> read_le(heldbytes::HeldBytes& bytes) {
  std::span<const uint8_t> cursor = bytes.as_span();
  auto v = read_le<U>(cursor);
  if (v) bytes.advance(sizeof(U));
  return v;
}
inline IoResult<uint64_t> read_vint(heldbytes::HeldBytes& bytes) {
  std::span<const uint8_t> cursor = bytes.as_span();
  auto v = VInt::deserialize(cursor);
  if (v) bytes.advance(bytes.len() - cursor.size());
  return v;
}

}  // namespace teralith::common
