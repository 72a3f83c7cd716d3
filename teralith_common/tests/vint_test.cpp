/*
 * Pins the byte format of variable-length integers, and of the fixed-width and string codecs, by
 * comparing encoder output with literal bytes and reading it back. A value is cut into 7-bit
 * groups, lowest first, one group a byte, and the top bit marks the last byte. The span readers
 * take their cursor by reference and move it past the value on success; on failure it must stay
 * where it was, so several tests check its length after an error. The pointer decoders return the
 * position after the value, or null.
 */
#include "teralith_common/vint.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "teralith_common/binary_serializable.hpp"

namespace teralith::common {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes encode(uint64_t v) {
  Bytes out;
  VInt::serialize_into_vec(v, out);
  return out;
}

TEST(VInt, GoldenEncodings) {
  struct Case {
    uint64_t value;
    Bytes bytes;
  };
  // 300 is 10 0101100 in binary: the low seven bits give 0x2C, and the remaining 2 gets the stop
  // bit and becomes 0x82. The largest 64-bit value fills nine bytes with 63 bits, leaving one bit
  // for the tenth, 0x81.
  const Case cases[] = {
      {0, {0x80}},
      {1, {0x81}},
      {127, {0xFF}},
      {128, {0x00, 0x81}},
      {300, {0x2C, 0x82}},
      {(1ULL << 14) - 1, {0x7F, 0xFF}},
      {1ULL << 14, {0x00, 0x00, 0x81}},
      {std::numeric_limits<uint64_t>::max(), {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x81}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode(c.value), c.bytes) << c.value;
    uint8_t buf[VInt::kMaxBytes];
    EXPECT_EQ(VInt::serialize_into(c.value, buf), c.bytes.size());
    std::span<const uint8_t> in(c.bytes);
    EXPECT_EQ(VInt::deserialize(in).value(), c.value);
    EXPECT_TRUE(in.empty());
  }
}

TEST(VInt, LengthsAtEveryPowerBoundary) {
  // The loop ends at 9 because a tenth step would shift by 70, which is undefined for a 64-bit
  // type. With len = 2, 16383 takes two bytes and 16384 takes three.
  for (size_t len = 1; len <= 9; ++len) {
    const uint64_t first_of_next = 1ULL << (7 * len);
    EXPECT_EQ(encode(first_of_next - 1).size(), len);
    EXPECT_EQ(encode(first_of_next).size(), len + 1);
    EXPECT_EQ(VInt::encoded_len(first_of_next - 1), len);
  }
  EXPECT_EQ(encode((1ULL << 63) - 1).size(), 9u);
  EXPECT_EQ(encode(1ULL << 63).size(), 10u);
  EXPECT_EQ(encode(1ULL << 63).back(), 0x81);
}

TEST(VInt, RandomValuesRoundTripBackToBack) {
  std::mt19937_64 rng(42);
  std::vector<uint64_t> values;
  Bytes stream;
  for (int i = 0; i < 2000; ++i) {
    // Shifting by a random 0 to 63 bits spreads the values over the different lengths; unshifted
    // ones would nearly all need nine or ten bytes. The fixed seed repeats the same sequence on
    // each run.
    const uint64_t v = rng() >> (rng() % 64);
    values.push_back(v);
    VInt::serialize_into_vec(v, stream);
  }
  std::span<const uint8_t> in(stream);
  // Nothing separates the values in the stream: a read must end exactly at its stop bit, or the
  // next one starts in the wrong place.
  for (uint64_t v : values) EXPECT_EQ(VInt::deserialize(in).value(), v);
  EXPECT_TRUE(in.empty());
}

TEST(VInt, TruncatedOrOverlongInputFailsWithoutReadingPastIt) {
  const Bytes two_open_bytes = {0x00, 0x00};
  std::span<const uint8_t> in(two_open_bytes);
  auto r = VInt::deserialize(in);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(r.error().message(), "Reach end of buffer while reading VInt");
  EXPECT_EQ(in.size(), 2u);

  // Every proper prefix of a valid encoding fails.
  const Bytes full = encode(std::numeric_limits<uint64_t>::max());
  for (size_t len = 0; len < full.size(); ++len) {
    std::span<const uint8_t> prefix(full.data(), len);
    EXPECT_FALSE(VInt::deserialize(prefix)) << len;
  }
  // Eleven bytes without a stop bit would shift past 64 bits: refused.
  const Bytes overlong(11, 0x01);
  std::span<const uint8_t> over(overlong);
  EXPECT_FALSE(VInt::deserialize(over));
}

TEST(VInt, U128RoundTripsAndTakesAtMost19Bytes) {
  const unsigned __int128 max = ~static_cast<unsigned __int128>(0);
  for (unsigned __int128 v : {static_cast<unsigned __int128>(0), static_cast<unsigned __int128>(300),
                              static_cast<unsigned __int128>(1) << 100, max}) {
    Bytes out;
    serialize_vint_u128(v, out);
    // 128 bits in groups of seven make 18 full bytes, 126 bits, and a nineteenth for the last two.
    EXPECT_LE(out.size(), 19u);
    std::span<const uint8_t> in(out);
    EXPECT_TRUE(deserialize_vint_u128(in).value() == v);
  }
  Bytes out;
  serialize_vint_u128(max, out);
  EXPECT_EQ(out.size(), 19u);
}

TEST(ReadU32VInt, DecodesAndAdvancesOnlyPastTheValue) {
  const Bytes data = {0x2C, 0x82, 0x05};
  std::span<const uint8_t> cursor(data);
  EXPECT_EQ(read_u32_vint(cursor).value(), 300u);
  ASSERT_EQ(cursor.size(), 1u);
  EXPECT_EQ(cursor[0], 0x05);

  // The peek form returns the value with its encoded length, 300 and 2, leaving it to the caller
  // to skip the bytes.
  auto peek = read_u32_vint_no_advance(data).value();
  EXPECT_EQ(peek.first, 300u);
  EXPECT_EQ(peek.second, 2u);
}

// Every reader of a 32-bit VInt (file readers, postings blocks, the indexing arena) goes
// through one decoder: a value with bits above 32, a missing stop bit or a cut-off value
// is refused by all of them alike.
TEST(VInt32, OneOverflowRuleForTheSpanAndPointerForms) {
  struct Case {
    Bytes bytes;
    bool ok;
    uint32_t value;
  };
  // Four bytes carry 28 bits, so the fifth may add just four more: 0x8F has payload 0x0F and
  // completes 32 ones, while 0x9F has payload 0x1F and sets bit 32. In 0xF1 the payload 0x71 sets
  // bits 32 to 34 as well as bit 28.
  const Case cases[] = {
      {{0x7F, 0x7F, 0x7F, 0x7F, 0x8F}, true, std::numeric_limits<uint32_t>::max()},
      {{0x00, 0x00, 0x00, 0x00, 0x81}, true, 1u << 28},
      {{0x7F, 0x7F, 0x7F, 0x7F, 0x9F}, false, 0},  // one bit past 32
      {{0x00, 0x00, 0x00, 0x00, 0xF1}, false, 0},  // high bits in the fifth byte
      {{0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x81}, false, 0},  // six bytes
      {{0x7F, 0x7F, 0x7F}, false, 0},  // cut off
      {{}, false, 0},
      {{0xFF}, true, 127},
      {{0x00, 0x81}, true, 128},
      {{0x7F, 0xFF}, true, (1u << 14) - 1},
      {{0x00, 0x00, 0x81}, true, 1u << 14},
      {{0x05}, false, 0},  // one byte without its stop bit
  };
  for (const Case& c : cases) {
    std::span<const uint8_t> cursor(c.bytes);
    auto r = read_u32_vint(cursor);
    uint32_t v = 0;
    const uint8_t* end = decode_vint32(c.bytes.data(), c.bytes.data() + c.bytes.size(), &v);
    uint32_t short_v = 0;
    const uint8_t* short_end = decode_vint32_short(c.bytes.data(), c.bytes.data() + c.bytes.size(), &short_v);
    // These checks are asserts because the branches below dereference r or read its error, and
    // either is undefined when r is in the other state.
    ASSERT_EQ(r.has_value(), c.ok) << ::testing::PrintToString(c.bytes);
    ASSERT_EQ(end != nullptr, c.ok) << ::testing::PrintToString(c.bytes);
    ASSERT_EQ(short_end, end) << ::testing::PrintToString(c.bytes);
    if (c.ok) {
      EXPECT_EQ(*r, c.value);
      EXPECT_EQ(v, c.value);
      EXPECT_EQ(short_v, c.value);
      EXPECT_EQ(end, c.bytes.data() + c.bytes.size());
      EXPECT_TRUE(cursor.empty());
    } else {
      EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidData);
      EXPECT_EQ(r.error().message(), "Corrupted data. Invalid VInt 32");
      EXPECT_EQ(cursor.size(), c.bytes.size());
    }
  }
}

TEST(VInt, ValuesPastTheirWidthAreRefused) {
  // The tenth byte of a 64-bit value holds one bit: 81 is 2^63, 82 would be 2^64.
  Bytes max64(9, 0x7F);
  max64.push_back(0x81);
  uint64_t v = 0;
  EXPECT_NE(decode_vint64(max64.data(), max64.data() + max64.size(), &v), nullptr);
  EXPECT_EQ(v, std::numeric_limits<uint64_t>::max());
  Bytes past64 = max64;
  past64.back() = 0x82;
  EXPECT_EQ(decode_vint64(past64.data(), past64.data() + past64.size(), &v), nullptr);
  std::span<const uint8_t> in(past64);
  auto r = VInt::deserialize(in);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "VInt overflows 64 bits");
  EXPECT_EQ(in.size(), past64.size());

  // Eighteen bytes hold 126 bits, so the nineteenth starts at bit 126 and its payload 4 would land
  // on bit 128.
  Bytes past128(18, 0x7F);
  past128.push_back(0x84);  // the nineteenth byte holds two bits
  std::span<const uint8_t> in128(past128);
  EXPECT_FALSE(deserialize_vint_u128(in128));
}

TEST(VInt, PointerEncoderWritesWhatTheSpanFormsRead) {
  // Room for three values of the greatest length; the encoder gets a start pointer and no end, so
  // the caller must provide enough space.
  uint8_t buffer[VInt::kMaxBytes * 3];
  uint8_t* end = encode_vint(buffer, 300);
  end = encode_vint(end, 0);
  end = encode_vint(end, std::numeric_limits<uint64_t>::max());
  ASSERT_EQ(end - buffer, 2 + 1 + 10);
  std::span<const uint8_t> in(buffer, end);
  EXPECT_EQ(VInt::deserialize(in).value(), 300u);
  EXPECT_EQ(read_u32_vint(in).value(), 0u);
  EXPECT_EQ(VInt::deserialize(in).value(), std::numeric_limits<uint64_t>::max());
  EXPECT_TRUE(in.empty());
}

TEST(ReadU32VInt, MissingStopBitIsAnErrorNotAnOverread) {
  // The last sample does have a stop bit, but in its sixth byte, past the five that a 32-bit value
  // may use.
  for (const Bytes& bad : {Bytes{}, Bytes{0x01}, Bytes{0x01, 0x02, 0x03, 0x04}, Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x86}}) {
    std::span<const uint8_t> cursor(bad);
    auto r = read_u32_vint(cursor);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Corrupted data. Invalid VInt 32");
    EXPECT_EQ(cursor.size(), bad.size());
  }
}

TEST(BinarySerializable, FixedWidthValuesAreLittleEndian) {
  VecWriter w;
  ASSERT_TRUE(BinarySerializable<uint32_t>::serialize(0x01020304u, w));
  ASSERT_TRUE(BinarySerializable<uint64_t>::serialize(0x0102030405060708ull, w));
  ASSERT_TRUE(BinarySerializable<uint8_t>::serialize(7, w));
  ASSERT_TRUE(BinarySerializable<std::string>::serialize("héllo", w));
  ASSERT_TRUE(BinarySerializable<int64_t>::serialize(-2, w));
  // 0x86 is the string's length as a VInt, 6 and not 5, because é takes two bytes, C3 A9, in
  // UTF-8. The bytes of -2 come after this prefix and are checked by the round trip alone.
  const Bytes expected_prefix = {4, 3, 2, 1, 8, 7, 6, 5, 4, 3, 2, 1, 7, 0x86, 'h', 0xC3, 0xA9, 'l', 'l', 'o'};
  ASSERT_GE(w.bytes().size(), expected_prefix.size());
  EXPECT_EQ(Bytes(w.bytes().begin(), w.bytes().begin() + expected_prefix.size()), expected_prefix);

  std::span<const uint8_t> in(w.bytes());
  EXPECT_EQ(BinarySerializable<uint32_t>::deserialize(in).value(), 0x01020304u);
  EXPECT_EQ(BinarySerializable<uint64_t>::deserialize(in).value(), 0x0102030405060708ull);
  EXPECT_EQ(BinarySerializable<uint8_t>::deserialize(in).value(), 7);
  EXPECT_EQ(BinarySerializable<std::string>::deserialize(in).value(), "héllo");
  EXPECT_EQ(BinarySerializable<int64_t>::deserialize(in).value(), -2);
  EXPECT_TRUE(in.empty());
}

TEST(BinarySerializable, ShortInputFailsToFillTheBuffer) {
  const Bytes three = {1, 2, 3};
  std::span<const uint8_t> in(three);
  auto r = BinarySerializable<uint32_t>::deserialize(in);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::UnexpectedEof);
  EXPECT_EQ(r.error().message(), "failed to fill whole buffer");
  EXPECT_EQ(in.size(), 3u);

  // A string whose length runs past the input.
  const Bytes long_len = {0x85, 'a', 'b'};
  std::span<const uint8_t> s(long_len);
  EXPECT_EQ(BinarySerializable<std::string>::deserialize(s).error().kind(), IoErrorKind::UnexpectedEof);
  // A huge length must not wrap around the bounds check.
  Bytes huge;
  // Adding a length of 2^64 - 1 to a position wraps to a smaller number, so a check written as
  // position + length <= size would accept it.
  VInt::serialize_into_vec(std::numeric_limits<uint64_t>::max(), huge);
  huge.push_back('x');
  std::span<const uint8_t> h(huge);
  EXPECT_FALSE(BinarySerializable<std::vector<uint8_t>>::deserialize(h));
}

TEST(BinarySerializable, ReadingFromHeldBytesAdvancesOnlyOnSuccess) {
  heldbytes::HeldBytes bytes(Bytes{7, 0, 0, 0, 0x2C, 0x82, 1});
  EXPECT_EQ(read_le<uint32_t>(bytes).value(), 7u);
  EXPECT_EQ(read_vint(bytes).value(), 300u);
  // One byte is left, too few for eight; the failed read must leave it in place for the one-byte
  // read below.
  EXPECT_FALSE(read_le<uint64_t>(bytes));
  EXPECT_EQ(bytes.len(), 1u);
  EXPECT_EQ(read_le<uint8_t>(bytes).value(), 1);
  EXPECT_FALSE(read_vint(bytes));
  auto [head, tail] = heldbytes::HeldBytes(Bytes{1, 2, 3}).rsplit(1);
  EXPECT_EQ(head.len(), 2u);
  EXPECT_EQ(tail[0], 3);
}

}  // namespace
}  // namespace teralith::common
