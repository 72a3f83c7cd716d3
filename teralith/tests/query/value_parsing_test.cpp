/*
 * Pins down which texts the value parsers accept, what they return and, for numbers, the reason
 * given for a refusal. Most limits are tested by a pair of inputs, one just inside and one just
 * outside.
 */
#include "query/value_parsing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace teralith::query {
namespace value_parsing_test {

TEST(ValueParsingTest, Integers) {
  EXPECT_EQ(parse_u64("+5"), 5u);
  EXPECT_EQ(parse_u64("18446744073709551615"), std::numeric_limits<uint64_t>::max());
  // One more than the largest uint64_t, 2^64 - 1.
  EXPECT_EQ(parse_u64("18446744073709551616").error(), "too large");
  EXPECT_EQ(parse_u64("").error(), "empty");
  EXPECT_EQ(parse_u64("+").error(), "invalid digit");
  EXPECT_EQ(parse_u64("-1").error(), "invalid digit");
  EXPECT_EQ(parse_u64(" 1").error(), "invalid digit");
  // This value has no positive counterpart in int64_t, so parsing the digits as a positive number
  // and negating it would fail.
  EXPECT_EQ(parse_i64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(parse_i64("-9223372036854775809").error(), "too small");
  EXPECT_EQ(parse_i64("9223372036854775808").error(), "too large");
  EXPECT_EQ(parse_i64("+7"), 7);
}

TEST(ValueParsingTest, Floats) {
  EXPECT_EQ(parse_f64("2.5"), 2.5);
  EXPECT_EQ(parse_f64("-.5"), -0.5);
  EXPECT_EQ(parse_f64("5."), 5.0);
  EXPECT_EQ(parse_f64("1e3"), 1000.0);
  EXPECT_EQ(parse_f64("1E-2"), 0.01);
  // Unlike the integers, a float that overflows is not an error but infinity.
  EXPECT_EQ(parse_f64("1e999"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(parse_f64("-Infinity"), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(*parse_f64("NaN")));
  // strtod would take the hexadecimal form and nan(1), and would stop early at "1e" or "1,5"
  // instead of failing.
  for (const char* bad : {"x", ".", "1e", "1.2.3", "0x10", "nan(1)", "1,5", "--1", "e5"}) {
    EXPECT_EQ(parse_f64(bad).error(), "invalid float literal") << bad;
  }
  EXPECT_EQ(parse_f64("").error(), "empty");
}

TEST(ValueParsingTest, Base64IsStandardAndCanonical) {
  EXPECT_EQ(decode_base64("aGVsbG8="), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(decode_base64("Zg=="), (std::vector<uint8_t>{'f'}));
  EXPECT_EQ(decode_base64(""), std::vector<uint8_t>{});
  EXPECT_EQ(decode_base64("+/8="), (std::vector<uint8_t>{0xfb, 0xff}));
  // "Zh==" has the right length, but its last digit sets bits that belong to no byte; "-_8=" uses
  // the URL alphabet.
  for (const char* bad : {"Zg", "Zh==", "Zg=a", "a$==", "-_8=", "Zm9v===="}) EXPECT_FALSE(decode_base64(bad)) << bad;
}

TEST(ValueParsingTest, IpAddresses) {
  // IPv4 addresses are kept in their IPv6-mapped form, so both spellings compare equal.
  EXPECT_EQ(parse_ip_addr("1.2.3.4")->to_string(), "::ffff:1.2.3.4");
  EXPECT_EQ(parse_ip_addr("::ffff:1.2.3.4"), parse_ip_addr("1.2.3.4"));
  EXPECT_EQ(parse_ip_addr("2001:db8::1")->to_string(), "2001:db8::1");
  EXPECT_EQ(parse_ip_addr("::")->to_string(), "::");
  EXPECT_EQ(parse_ip_addr("1:2:3:4:5:6:7:8")->to_string(), "1:2:3:4:5:6:7:8");
  for (const char* bad : {"1.2.3", "1.2.3.256", "01.2.3.4", "1::2::3", "1:2:3:4:5:6:7:8:9", "12345::", "::g", ""}) {
    EXPECT_FALSE(parse_ip_addr(bad)) << bad;
  }
}

}  // namespace value_parsing_test
}  // namespace teralith::query
