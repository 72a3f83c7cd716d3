// Float spelling: shortest round-trip digits laid out like the files we read were
// written (plain up to 16 digits before the point, exponent form beyond).

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "strict_json/json.hpp"

namespace strict_json {
namespace {

// Pins the spelling format_float gives a double and checks that parsing the spelling restores the
// same bits. Each row of kCases runs through both tests, except that the non-finite rows skip the
// second, since they are written as null.
struct FloatCase {
  double value;
  std::string text;
};

class FormatFloat : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FormatFloat, Spelling) { EXPECT_EQ(format_float(GetParam().value), GetParam().text); }

TEST_P(FormatFloat, ReadsBackAsTheSameDouble) {
  if (!std::isfinite(GetParam().value)) GTEST_SKIP();
  auto v = parse(GetParam().text);
  ASSERT_TRUE(v.has_value());
  // A whole number has to keep its ".0" or exponent, or it would come back as an integer.
  ASSERT_TRUE(v->is_float());
  // Bits are compared because == holds 0.0 and -0.0 equal.
  EXPECT_EQ(std::bit_cast<uint64_t>(v->as_float()), std::bit_cast<uint64_t>(GetParam().value));
}

// Rows sit on both sides of each layout change: 1e15 is plain and 1e16 is not, 1e-5 is plain and
// 1e-6 is not. 9007199254740993 is 2^53 + 1, which no double holds, so the literal itself is
// already ...992.
const FloatCase kCases[] = {
    {0.1, "0.1"},
    {1.0, "1.0"},
    {0.0, "0.0"},
    {-0.0, "-0.0"},
    {240.5, "240.5"},
    {-1.5, "-1.5"},
    {123.456, "123.456"},
    {1e15, "1000000000000000.0"},
    {1e16, "1e16"},
    {1.5e16, "1.5e16"},
    {1234567890123456.0, "1234567890123456.0"},
    {12345678901234567.0, "1.2345678901234568e16"},  // 17 digits before the point
    {123456789012345680000.0, "1.2345678901234568e20"},
    {1e21, "1e21"},
    {0.001234, "0.001234"},
    {1e-5, "0.00001"},
    {1.5e-5, "0.000015"},
    {1e-6, "1e-6"},
    {1.5e-7, "1.5e-7"},
    {1e-7, "1e-7"},
    {0.30000000000000004, "0.30000000000000004"},
    {5e-324, "5e-324"},
    {2.2250738585072014e-308, "2.2250738585072014e-308"},
    {1.7976931348623157e308, "1.7976931348623157e308"},
    {-1e100, "-1e100"},
    {9007199254740993.0, "9007199254740992.0"},
    {std::numeric_limits<double>::quiet_NaN(), "null"},
    {std::numeric_limits<double>::infinity(), "null"},
};

void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.text; }

INSTANTIATE_TEST_SUITE_P(Table, FormatFloat, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace strict_json
