/*
 * Checks number parsing, the order-keeping mapping of typed values to u64 codes, and batch and
 * range reads of an in-memory column. The parsing and mapping tests concentrate on the edges of
 * i64, u64 and double, where a value changes type or sign.
 */
#include <gtest/gtest.h>

#include <limits>

#include "teralith_columnar/column_values/column_values.hpp"
#include "teralith_columnar/value.hpp"

namespace teralith::columnar {
namespace {

TEST(NumericalValue, FromStr) {
  using V = NumericalValue;
  // Whole numbers become i64 when they fit, else u64, even when written as 1e3; the rest stay
  // doubles. 2^63 is one past INT64_MAX, so it is the first to need u64.
  const std::pair<const char*, V> cases[] = {
      {"12", V::from_i64(12)},
      {"-0", V::from_i64(0)},
      {"+7", V::from_i64(7)},
      {"18446744073709551615", V::from_u64(UINT64_MAX)},
      {"18446744073709551616", V::from_u64(UINT64_MAX)},  // the float 2^64, saturated
      {"1e20", V::from_f64(1e20)},
      {"1.5", V::from_f64(1.5)},
      {"1e3", V::from_i64(1000)},
      {"9223372036854775808", V::from_u64(uint64_t{1} << 63)},
      {"-1e30", V::from_f64(-1e30)},
  };
  for (const auto& [text, expected] : cases) {
    auto v = NumericalValue::from_str(text);
    ASSERT_TRUE(v) << text;
    EXPECT_TRUE(*v == expected) << text;
  }
  // The whole text must be a number: a trailing space or a second sign is refused.
  for (const char* bad : {"abc", "", "+-3", "1 "}) {
    auto v = NumericalValue::from_str(bad);
    ASSERT_FALSE(v) << bad;
    EXPECT_EQ(v.error(), "InvalidData");
  }
}

TEST(MonotonicCode, KeepsOrder) {
  using I = MonotonicCode<int64_t>;
  using F = MonotonicCode<double>;
  // The expected i64 codes are the value plus 2^63, so -1 lands just below 0.
  EXPECT_EQ(I::to_code(-1), (uint64_t{1} << 63) - 1);
  EXPECT_EQ(I::to_code(0), uint64_t{1} << 63);
  EXPECT_EQ(I::to_code(INT64_MIN), 0u);
  EXPECT_EQ(I::to_code(INT64_MAX), UINT64_MAX);
  EXPECT_EQ(F::to_code(0.0), uint64_t{1} << 63);
  EXPECT_EQ(F::to_code(-0.0), (uint64_t{1} << 63) - 1);
  const double ordered[] = {-std::numeric_limits<double>::infinity(), -1.0, -0.0, 0.0, 1.0,
                            std::numeric_limits<double>::infinity()};
  // The codes are strictly ordered even for -0.0 and 0.0, which compare equal as doubles.
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) EXPECT_LT(F::to_code(ordered[i]), F::to_code(ordered[i + 1]));
  // Bits are compared because == could not tell the two zeros apart.
  for (double d : ordered) EXPECT_EQ(std::bit_cast<uint64_t>(F::from_code(F::to_code(d))), std::bit_cast<uint64_t>(d));
  EXPECT_TRUE(MonotonicCode<bool>::from_code(2));
}

TEST(ColumnValues, BatchReadsMatchSingleReads) {
  std::vector<uint64_t> values;
  for (uint64_t i = 0; i < 20; ++i) values.push_back(i * i);
  VecColumn<uint64_t> col(values);
  for (size_t n : {0u, 1u, 3u, 4u, 5u, 9u}) {
    std::vector<RowId> rows;
    // Gives rows 0, 7, 14, 1, 8 and so on, so the batch is not in row order.
    for (size_t i = 0; i < n; ++i) rows.push_back(static_cast<RowId>((i * 7) % 20));
    std::vector<uint64_t> out(n);
    col.get_vals(rows, out);
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(out[i], values[rows[i]]);
  }
  std::vector<RowId> found;
  // Both value bounds are inclusive: 16 is the first square above 10, and 100 itself is row 10.
  // The row end of 1000 is cut to the 20 rows.
  col.get_row_ids_for_value_range(10, 100, 0, 1000, found);
  EXPECT_EQ(found, (std::vector<RowId>{4, 5, 6, 7, 8, 9, 10}));
  found.clear();
  col.get_row_ids_for_value_range(100, 10, 0, 20, found);
  EXPECT_TRUE(found.empty());
}

}  // namespace
}  // namespace teralith::columnar
