/*
 * Tests the mapping of sparse 128-bit values onto small consecutive codes, and the column format
 * built on it. The first test trains a CompactSpace directly from a set of values and looks at its
 * ranges and codes. The others serialize a column through write() and open the bytes in two ways:
 * as the original U128 values or as their compact codes. The final test feeds in short and damaged
 * bytes, where opening may fail but reading an opened column must not crash.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "teralith_columnar/column_values/u128_based.hpp"

namespace teralith::columnar {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr U128 kMax = ~U128{0};

std::vector<std::pair<U128, U128>> ranges_of(const CompactSpace& s) {
  std::vector<std::pair<U128, U128>> out;
  for (const auto& r : s.ranges()) out.emplace_back(r.start, r.end);
  return out;
}

CompactSpace space_of(std::vector<U128> values) {
  // The set drops duplicates, while the count passed on still includes them: {77, 77, 77} gives
  // one distinct value and a total of 3.
  std::set<U128> set(values.begin(), values.end());
  return get_compact_space(set, static_cast<uint32_t>(values.size()), COST_PER_BLANK_IN_BITS);
}

TEST(CompactSpace, Training) {
  using R = std::vector<std::pair<U128, U128>>;
  EXPECT_EQ(ranges_of(space_of({77, 77, 77})), (R{{77, 77}}));
  // The huge gap is cut out, leaving two ranges of one value each and so an amplitude of 2. The
  // small gaps in {10, 13} and {10, 14} stay inside one range.
  EXPECT_EQ(ranges_of(space_of({0, kMax})), (R{{0, 0}, {kMax, kMax}}));
  EXPECT_EQ(space_of({0, kMax}).amplitude(), 2u);
  EXPECT_EQ(ranges_of(space_of({10, 13})), (R{{10, 13}}));
  EXPECT_EQ(ranges_of(space_of({10, 14})), (R{{10, 14}}));
  EXPECT_EQ(ranges_of(space_of({})), (R{{0, 0}}));
  // Many values far apart: the gaps are cut.
  std::vector<U128> spread;
  for (U128 i = 0; i < 100; ++i) spread.push_back(i << 100);
  EXPECT_EQ(space_of(spread).ranges().size(), 100u);
  const CompactSpace s = space_of({10, 13});
  // Codes start at 1, and values kept inside a range use up codes too: 10, 11, 12, 13 become 1, 2,
  // 3, 4.
  EXPECT_EQ(s.u128_to_compact(10).code, 1u);
  EXPECT_EQ(s.u128_to_compact(13).code, 4u);
}

Bytes write(const std::vector<U128>& values) {
  Bytes out;
  common::VecWriter w(out);
  SpanIterable<U128> it(values);
  EXPECT_TRUE(serialize_u128_column_values(it, w));
  return out;
}

TEST(CompactSpace, RoundTripAndRangeSearch) {
  std::mt19937_64 rng(2);
  std::vector<U128> values;
  // Builds up to 20 clusters less than 1000 wide and 2^90 apart, so there are large blanks to cut.
  // The extremes 0 and kMax are added after them.
  for (int i = 0; i < 500; ++i) values.push_back((U128(rng() % 20) << 90) + rng() % 1000);
  values.push_back(0);
  values.push_back(kMax);
  const Bytes bytes = write(values);
  auto col = *open_u128_mapped(common::HeldBytes(bytes));
  ASSERT_EQ(col->num_vals(), values.size());
  for (size_t i = 0; i < values.size(); ++i) ASSERT_TRUE(col->get_val(static_cast<RowId>(i)) == values[i]);
  EXPECT_TRUE(col->min_value() == 0);
  EXPECT_TRUE(col->max_value() == kMax);
  // Both bounds are inclusive and need not be stored values. The row end 10000 passed below lies
  // past the 502 rows, and the result must still equal a plain scan.
  const U128 lo = U128(5) << 90, hi = (U128(9) << 90) + 500;
  std::vector<RowId> got, expected;
  col->get_row_ids_for_value_range(lo, hi, 0, 10000, got);
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i] >= lo && values[i] <= hi) expected.push_back(static_cast<RowId>(i));
  EXPECT_EQ(got, expected);
  // Both bounds inside one blank: nothing.
  col->get_row_ids_for_value_range(U128(1) << 120, (U128(1) << 120) + 5, 0, 10000, got);
  // The vector still held the rows of the previous search, so a search must replace old contents.
  EXPECT_TRUE(got.empty());
  auto codes = *open_u128_as_compact_u64(common::HeldBytes(bytes));
  EXPECT_EQ(codes->min_value(), 1u);
  std::vector<uint64_t> all(codes->num_vals());
  codes->get_range(0, all);
  // Codes must keep the order of the values, so a strictly larger value needs a strictly larger
  // code.
  for (size_t i = 0; i + 1 < values.size(); ++i) {
    if (values[i] < values[i + 1]) {
      ASSERT_LT(all[i], all[i + 1]);
    }
  }
}

TEST(CompactSpace, EmptyColumn) {
  const Bytes bytes = write({});
  auto col = *open_u128_mapped(common::HeldBytes(bytes));
  EXPECT_EQ(col->num_vals(), 0u);
  auto codes = *open_u128_as_compact_u64(common::HeldBytes(bytes));
  // An empty column trains to the single range {0, 0}, whose one code is 1, so minimum and maximum
  // agree.
  EXPECT_EQ(codes->min_value(), 1u);
  EXPECT_EQ(codes->max_value(), 1u);
}

TEST(CompactSpace, OpenErrorsAndDamage) {
  EXPECT_EQ(open_u128_mapped(common::HeldBytes(Bytes{})).error().message(), "Reach end of buffer while reading VInt");
  // The byte 0x81 gets past the VInt that fails on empty input, so the error comes from the next
  // read.
  EXPECT_EQ(open_u128_mapped(common::HeldBytes(Bytes{0x81})).error().message(), "failed to fill whole buffer");
  EXPECT_FALSE(open_u128_mapped(common::HeldBytes(Bytes{0x81, 2, 0, 0, 0, 0})));
  std::vector<U128> values;
  for (U128 i = 0; i < 300; ++i) values.push_back(i * i * 1000003);
  const Bytes bytes = write(values);
  std::mt19937 rng(5);
  for (int i = 0; i < 3000; ++i) {
    Bytes damaged = bytes;
    if (i % 3 == 0) {
      damaged.resize(rng() % bytes.size());
    } else {
      // Changes one byte among the last 60 at most; the mask is never 0, so the byte does change.
      damaged[damaged.size() - 1 - rng() % std::min<size_t>(damaged.size(), 60)] ^= static_cast<uint8_t>(1 + rng() % 255);
    }
    auto col = open_u128_mapped(common::HeldBytes(damaged));
    if (!col) continue;
    std::vector<RowId> rows;
    (*col)->get_row_ids_for_value_range(0, kMax, 0, 1000, rows);
    // The limit of 1000 keeps the loop short whatever row count the damaged bytes lead to.
    for (RowId r = 0; r < (*col)->num_vals() && r < 1000; r += 37) (void)(*col)->get_val(r);
  }
}

}  // namespace
}  // namespace teralith::columnar
