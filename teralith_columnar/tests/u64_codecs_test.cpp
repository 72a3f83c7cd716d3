/*
 * Checks the codecs that store columns of u64 codes, from exact bytes and size estimates to round
 * trips, typed reads, range search and malformed input. Most tests pass codes through serialize,
 * which picks among the given candidates, and hand the bytes to load. A list of one candidate
 * forces that codec, whatever size another would reach. Random data comes from fixed seeds, so a
 * failure repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "teralith_columnar/column_values/u64_based.hpp"

namespace teralith::columnar {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr CodecType kBitpackedThenBlockwise[] = {CodecType::Bitpacked, CodecType::BlockwiseLinear};

Bytes serialize(const std::vector<uint64_t>& codes, std::span<const CodecType> candidates) {
  Bytes out;
  common::VecWriter w(out);
  SpanIterable<uint64_t> it(codes);
  auto r = serialize_u64_based_column_values(it, candidates, w);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return out;
}

template <class T>
SharedColumnValues<T> load(const Bytes& bytes) {
  auto c = load_u64_based_column_values<T>(common::HeldBytes(bytes));
  // The message is evaluated only when the check fails, so error() is not called on a result that
  // holds a column.
  EXPECT_TRUE(c) << c.error().message();
  return *c;
}

void expect_round_trip(const std::vector<uint64_t>& codes, CodecType codec) {
  const CodecType only[] = {codec};
  Bytes bytes = serialize(codes, only);
  // The first stored byte is the codec's number, which ties the round trip to the codec under
  // test.
  ASSERT_EQ(bytes[0], static_cast<uint8_t>(codec));
  auto col = load<uint64_t>(bytes);
  ASSERT_EQ(col->num_vals(), codes.size());
  for (size_t i = 0; i < codes.size(); ++i) ASSERT_EQ(col->get_val(static_cast<RowId>(i)), codes[i]) << i;
  std::vector<uint64_t> range(codes.size());
  col->get_range(0, range);
  EXPECT_EQ(range, codes);
  if (codes.size() > 300) {  // a run that starts and ends inside blocks
    // For 513 codes this reads 212 values, rows 300 to 511, leaving out the last row as well as
    // the first 300.
    std::vector<uint64_t> middle(codes.size() - 301);
    col->get_range(300, middle);
    EXPECT_TRUE(std::equal(middle.begin(), middle.end(), codes.begin() + 300));
  }
}

// After the codec byte come four VInts, whose last byte carries 0x80, so 0x8a is 10. The codes are
// stored as (code - 10) / 10 = 0, 1, 2 at 2 bits each, lowest bits first: 0 + (1 << 2) + (2 << 4)
// = 0x24. The estimate of 5 leaves out the codec byte.
TEST(U64Codecs, GoldenBytesOfASmallColumn) {
  // Codes 10, 20, 30: stats min 10, gcd 10, amplitude 2, rows 3; bit-packed (5 bytes)
  // beats blockwise linear (15).
  EXPECT_EQ(serialize({10, 20, 30}, kBitpackedThenBlockwise), (Bytes{0x00, 0x8a, 0x8a, 0x82, 0x83, 0x24}));
  // An empty column: header 0, 1, 0, 0.
  EXPECT_EQ(serialize({}, kBitpackedThenBlockwise), (Bytes{0x00, 0x80, 0x81, 0x80, 0x80}));
}

TEST(U64Codecs, Estimates) {
  StatsCollector stats;
  auto bp = ColumnCodecEstimator::for_codec(CodecType::Bitpacked);
  auto bl = ColumnCodecEstimator::for_codec(CodecType::BlockwiseLinear);
  auto lin = ColumnCodecEstimator::for_codec(CodecType::Linear);
  for (uint64_t c : {10, 20, 30}) {
    stats.collect(c);
    bp->collect(c);
    bl->collect(c);
    lin->collect(c);
  }
  bp->finalize();
  bl->finalize();
  lin->finalize();
  const ColumnStats s = stats.stats();
  EXPECT_EQ(s, (ColumnStats{10, 30, 10, 3}));
  EXPECT_EQ(bp->estimate(s), 5u);
  EXPECT_EQ(bl->estimate(s), 15u);
  EXPECT_EQ(lin->estimate(s), std::nullopt);  // fewer than 512 codes
  const CodecType linear_only[] = {CodecType::Linear};
  Bytes out;
  common::VecWriter w(out);
  std::vector<uint64_t> two = {1, 2};
  SpanIterable<uint64_t> it2(two);
  // Linear declines two codes, so no candidate remains. The choice fails before the codec byte is
  // written, hence the empty output.
  auto r = serialize_u64_based_column_values(it2, linear_only, w);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "No available applicable codec.");
  EXPECT_TRUE(out.empty());
}

// Linear is tried as the sole candidate and gives no estimate below 512 codes, so a case must hold
// at least that many; the shortest here has 513.
TEST(U64Codecs, RoundTripsEveryCodec) {
  std::mt19937_64 rng(1);
  std::vector<std::vector<uint64_t>> cases;
  cases.push_back(std::vector<uint64_t>(700, 42));  // constant
  std::vector<uint64_t> falling;
  // The step of 997 exceeds the noise of at most 49, so the codes fall at each row. Row 999 is
  // still 1,000,000 - 996,003 = 3,997 or more, so nothing wraps below zero.
  for (uint64_t i = 0; i < 1000; ++i) falling.push_back(1'000'000 - i * 997 + rng() % 50);
  cases.push_back(falling);
  std::vector<uint64_t> wide;
  // Odd rows lie about 2^40 above even ones, so no straight line comes near both.
  for (uint64_t i = 0; i < 600; ++i) wide.push_back(i % 2 ? (uint64_t{1} << 40) + i : i);
  cases.push_back(wide);
  // 0 and 2^64 - 1 together need the full 64 bits, and the code 1 keeps the gcd at 1.
  std::vector<uint64_t> extremes = {0, ~uint64_t{0}, 1, ~uint64_t{0} - 1};
  for (int i = 0; i < 600; ++i) extremes.push_back(rng());
  cases.push_back(extremes);
  std::vector<uint64_t> two_blocks(513);
  for (size_t i = 0; i < 513; ++i) two_blocks[i] = 5000 + 3 * i;
  cases.push_back(two_blocks);
  for (const auto& codes : cases) {
    for (CodecType c : {CodecType::Bitpacked, CodecType::Linear, CodecType::BlockwiseLinear}) {
      SCOPED_TRACE(static_cast<int>(c));
      expect_round_trip(codes, c);
    }
  }
}

TEST(U64Codecs, ConstantColumnIsHeaderOnly) {
  // The header reads min 7, gcd 1, amplitude 0, rows 100 (0x64 | 0x80 = 0xE4). An amplitude of 0
  // needs no bits per row, so row 99 comes from the minimum alone.
  const Bytes bytes = serialize(std::vector<uint64_t>(100, 7), kBitpackedThenBlockwise);
  EXPECT_EQ(bytes, (Bytes{0x00, 0x87, 0x81, 0x80, 0xE4}));
  EXPECT_EQ(load<uint64_t>(bytes)->get_val(99), 7u);
}

TEST(U64Codecs, TypedReadersDecodeCodes) {
  std::vector<int64_t> values = {-5, 0, 7, INT64_MIN, INT64_MAX};
  SpanIterable<int64_t> it(values);
  Bytes out;
  common::VecWriter w(out);
  ASSERT_TRUE(serialize_u64_based_column_values(it, kBitpackedThenBlockwise, w));
  auto col = load<int64_t>(out);
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(col->get_val(static_cast<RowId>(i)), values[i]);
  EXPECT_EQ(col->min_value(), INT64_MIN);
  EXPECT_EQ(col->max_value(), INT64_MAX);
  // A bool column whose stored code is 2 reads true.
  auto b = load<bool>(serialize({0, 2}, kBitpackedThenBlockwise));
  // Codes 0 and 2 have gcd 2, so they are packed as 0 and 1 and scaled back before the conversion
  // to bool.
  EXPECT_FALSE(b->get_val(0));
  EXPECT_TRUE(b->get_val(1));
}

TEST(U64Codecs, BitpackedRangeSearchWithGcd) {
  std::vector<uint64_t> codes;
  for (uint64_t i = 0; i < 50; ++i) codes.push_back(3 * i);
  const CodecType bitpacked[] = {CodecType::Bitpacked};
  auto col = load<uint64_t>(serialize(codes, bitpacked));
  // The 99 is a leftover that the search must discard, not append to.
  std::vector<RowId> rows = {99};
  // Both bounds are inclusive, and only 6, in row 2, lies in 4..7. In units of the gcd 3 the
  // bounds round inwards: 4 / 3 up to 2, 7 / 3 down to 2.
  col->get_row_ids_for_value_range(4, 7, 0, 50, rows);
  EXPECT_EQ(rows, std::vector<RowId>{2});
  col->get_row_ids_for_value_range(8, 7, 0, 50, rows);
  EXPECT_TRUE(rows.empty());
  // The row end is cut to the 50 rows present, leaving rows 40 to 49.
  col->get_row_ids_for_value_range(0, 300, 40, 1000, rows);
  EXPECT_EQ(rows.size(), 10u);
}

TEST(U64Codecs, LoadErrors) {
  auto err = [](Bytes b) { return load_u64_based_column_values<uint64_t>(common::HeldBytes(b)).error().message(); };
  EXPECT_EQ(err({}), "Failed to read codec type");
  EXPECT_EQ(err({3}), "Failed to read codec type");
  EXPECT_EQ(err({0, 0x80, 0x80, 0x80, 0x80}), "GCD of 0 is forbidden");
  EXPECT_EQ(err({0, 0x00}), "Reach end of buffer while reading VInt");
  // The four header VInts are whole here (min 0, gcd 1, amplitude 0, no rows); it is the part
  // after them that ends too soon.
  EXPECT_EQ(err({1, 0x80, 0x81, 0x80, 0x80, 0x80, 0x80}), "failed to fill whole buffer");
  // 10 rows of width 8 announced, 3 bytes present.
  EXPECT_FALSE(load_u64_based_column_values<uint64_t>(common::HeldBytes(Bytes{0, 0x80, 0x81, 0xFF, 0x8A, 1, 2, 3})));
}

TEST(U64Codecs, DamagedBytesNeverReadOutOfBounds) {
  std::mt19937_64 rng(9);
  std::vector<uint64_t> codes;
  for (int i = 0; i < 1500; ++i) codes.push_back(i * 13 + rng() % 1000);
  for (CodecType c : {CodecType::Bitpacked, CodecType::Linear, CodecType::BlockwiseLinear}) {
    const CodecType only[] = {c};
    const Bytes bytes = serialize(codes, only);
    for (int i = 0; i < 3000; ++i) {
      Bytes damaged = bytes;
      if (i % 3 == 0) {
        damaged.resize(rng() % bytes.size());
      } else {
        // XOR with a value from 1 to 255 cannot leave a byte as it was.
        damaged[rng() % (damaged.size() < 40 ? damaged.size() : 40)] ^= static_cast<uint8_t>(1 + rng() % 255);
        damaged[damaged.size() - 1 - rng() % 8] ^= static_cast<uint8_t>(1 + rng() % 255);
      }
      auto col = load_u64_based_column_values<uint64_t>(common::HeldBytes(damaged));
      if (!col) continue;
      uint64_t sink = 0;
      // The stride grows with the row count, which a damaged header may inflate; 1500 rows are
      // read at every 24th. The values go unchecked, since damage may change them.
      for (RowId r = 0; r < (*col)->num_vals(); r += 1 + (*col)->num_vals() / 64) sink += (*col)->get_val(r);
      (void)sink;
    }
  }
}

}  // namespace
}  // namespace teralith::columnar
