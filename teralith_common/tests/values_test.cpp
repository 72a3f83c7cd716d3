/*
 * Checks the text forms of byte counts, instants and errors, and the conversions between DateTime
 * and its integer timestamps. The tests build values from literals and compare the results
 * exactly, so the expected strings fix the output format to the last character. They share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include "teralith_common/byte_count.hpp"
#include "teralith_common/date_time.hpp"
#include "teralith_common/debug_text.hpp"
#include "teralith_common/io_error.hpp"

namespace teralith::common {
namespace {

TEST(ByteCount, DecimalUnitsWithTwoDecimals) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 B"},          {999, "999 B"},           {1000, "1.00 KB"},     {999999, "1000.00 KB"},
      {1500000, "1.50 MB"}, {1000000000, "1.00 GB"}, {2500000000000, "2.50 TB"}, {1000000000000000, "1.00 PB"},
  };
  // The unit is picked before rounding: 999999 is below 1000000, so it stays in KB, and 999.999
  // rounds up to 1000.00 rather than moving on to 1.00 MB.
  for (auto [bytes, text] : cases) EXPECT_EQ(ByteCount{bytes}.to_string(), text) << bytes;
}

TEST(DateTime, FromUtcAppliesTheOffset) {
  OffsetDateTime paris{2024, 3, 1, 13, 30, 0, 500, 3600};
  DateTime dt = DateTime::from_utc(paris);
  EXPECT_EQ(dt.into_timestamp_secs(), 1709296200);  // 2024-03-01T12:30:00Z
  EXPECT_EQ(dt.into_timestamp_nanos() % 1000000000, 500);
  EXPECT_EQ(dt.debug().value(), "2024-03-01T12:30:00.0000005Z");
}

TEST(DateTime, DebugTextIsRfc3339InUtc) {
  EXPECT_EQ(DateTime::from_timestamp_secs(0).debug().value(), "1970-01-01T00:00:00Z");
  EXPECT_EQ(DateTime::from_timestamp_millis(-1).debug().value(), "1969-12-31T23:59:59.999Z");
  // Trailing zeros of the fraction are dropped: 123400 microseconds past midnight print as .1234,
  // not .123400.
  EXPECT_EQ(DateTime::from_timestamp_micros(951782400000000 + 123400).debug().value(), "2000-02-29T00:00:00.1234Z");
  // The extremes of the 64-bit nanosecond range (years 1677 and 2262).
  EXPECT_EQ(DateTime::from_timestamp_nanos(INT64_MIN).debug().value(), "1677-09-21T00:12:43.145224192Z");
  EXPECT_EQ(DateTime::from_timestamp_nanos(INT64_MAX).debug().value(), "2262-04-11T23:47:16.854775807Z");
}

TEST(DateTime, TruncateRoundsTowardsThePast) {
  DateTime dt = DateTime::from_timestamp_nanos(-1);
  // Truncation floors, so one nanosecond before the epoch lands on -1 s; plain integer division
  // would give 0.
  EXPECT_EQ(dt.truncate(DateTimePrecision::Seconds).into_timestamp_nanos(), -1000000000);
  EXPECT_EQ(DateTime::from_timestamp_nanos(1234567891).truncate(DateTimePrecision::Milliseconds).into_timestamp_nanos(),
            1234000000);
  EXPECT_EQ(date_time_precision_from_name("microseconds"), DateTimePrecision::Microseconds);
  EXPECT_FALSE(date_time_precision_from_name("minutes"));
}

TEST(DebugText, QuotesAndEscapes) {
  EXPECT_EQ(debug_quoted("a\"b\\c\nd"), "\"a\\\"b\\\\c\\nd\"");
  EXPECT_EQ(debug_optional_text(std::nullopt), "None");
  EXPECT_EQ(debug_optional_text(std::string("x")), "Some(\"x\")");
  EXPECT_EQ(IoError(IoErrorKind::InvalidData, "bad").debug(), "Custom { kind: InvalidData, error: \"bad\" }");
}

}  // namespace
}  // namespace teralith::common
