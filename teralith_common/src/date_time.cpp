/*
 * Converts between calendar dates and a signed count of nanoseconds since 1970 in UTC, and prints
 * that count as text. from_utc goes through days_from_civil to reach the count; debug splits the
 * count into days, seconds and fraction and uses civil_from_days to get the date back.
 */
#include "teralith_common/date_time.hpp"

#include <cstdio>

namespace teralith::common {
namespace {

constexpr int64_t kNanosPerSec = 1000000000;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
int64_t days_from_civil(int64_t y, uint32_t m, uint32_t d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before. 1970-01-01 becomes year 1969, day 306, and comes out as 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t year;
  uint32_t month;
  uint32_t day;
};

Civil civil_from_days(int64_t z) {
  z += 719468;
  // Subtracting 146096 first makes the division round down for negative days, so doe stays within
  // 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const uint32_t d = static_cast<uint32_t>(doy - (153 * mp + 2) / 5 + 1);
  const uint32_t m = static_cast<uint32_t>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

}  // namespace

std::string_view date_time_precision_name(DateTimePrecision precision) {
  switch (precision) {
    case DateTimePrecision::Seconds: return "seconds";
    case DateTimePrecision::Milliseconds: return "milliseconds";
    case DateTimePrecision::Microseconds: return "microseconds";
    case DateTimePrecision::Nanoseconds: return "nanoseconds";
  }
  return "seconds";
}

std::optional<DateTimePrecision> date_time_precision_from_name(std::string_view name) {
  for (auto p : {DateTimePrecision::Seconds, DateTimePrecision::Milliseconds, DateTimePrecision::Microseconds,
                 DateTimePrecision::Nanoseconds}) {
    if (date_time_precision_name(p) == name) return p;
  }
  return std::nullopt;
}

DateTime DateTime::from_utc(const OffsetDateTime& dt) {
  const int64_t days = days_from_civil(dt.year, dt.month, dt.day);
  // Local time minus its offset is UTC: 00:30 at offset 3600 is 23:30 of the previous day.
  const int64_t secs = days * 86400 + dt.hour * 3600 + dt.minute * 60 + dt.second - dt.offset_seconds;
  // Near the earliest instants the product alone falls below the 64-bit range, though adding the
  // nanoseconds brings it back, so both steps wrap.
  return DateTime(static_cast<int64_t>(static_cast<uint64_t>(wrapping_mul(secs, kNanosPerSec)) + dt.nanosecond));
}

DateTime DateTime::truncate(DateTimePrecision precision) const {
  switch (precision) {
    case DateTimePrecision::Seconds: return from_timestamp_secs(into_timestamp_secs());
    case DateTimePrecision::Milliseconds: return from_timestamp_millis(into_timestamp_millis());
    case DateTimePrecision::Microseconds: return from_timestamp_micros(into_timestamp_micros());
    case DateTimePrecision::Nanoseconds: return *this;
  }
  return *this;
}

std::expected<std::string, std::string> DateTime::debug() const {
  // Rounding down keeps the fraction non-negative before 1970: -1 ns is second -1 plus 999999999
  // ns, printed as 1969-12-31T23:59:59.999999999Z.
  const int64_t secs = floor_div(nanos_, kNanosPerSec);
  int64_t frac = nanos_ % kNanosPerSec;  // secs * 10^9 would overflow at the range's ends
  if (frac < 0) frac += kNanosPerSec;
  const int64_t days = floor_div(secs, 86400);
  const int64_t sod = secs - days * 86400;
  const Civil c = civil_from_days(days);
  if (c.year < 0 || c.year > 9999) return std::unexpected(std::string("an error occurred when formatting an argument"));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(c.year), c.month,
                c.day, static_cast<long long>(sod / 3600), static_cast<long long>(sod / 60 % 60),
                static_cast<long long>(sod % 60));
  std::string out = buf;
  // Half a second prints as ".5". A non-zero fraction guarantees a digit at which the stripping of
  // zeros stops.
  if (frac != 0) {
    std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(frac));
    std::string digits = buf;
    while (digits.back() == '0') digits.pop_back();
    out += digits;
  }
  out += 'Z';
  return out;
}

}  // namespace teralith::common
