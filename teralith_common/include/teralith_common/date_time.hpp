// DateTime: the engine's instant, a signed 64-bit count of nanoseconds since
// 1970-01-01T00:00:00Z. Date fields may keep it at a coarser precision.
//
// Thread safety: a plain value.

#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace teralith::common {

enum class DateTimePrecision : uint8_t { Seconds, Milliseconds, Microseconds, Nanoseconds };

// "seconds", "milliseconds", "microseconds", "nanoseconds".
std::string_view date_time_precision_name(DateTimePrecision precision);
std::optional<DateTimePrecision> date_time_precision_from_name(std::string_view name);

// A calendar date-time with a UTC offset, the input of DateTime::from_utc.
struct OffsetDateTime {
  int64_t year = 1970;
  uint32_t month = 1;  // 1..12
  uint32_t day = 1;    // 1..31
  uint32_t hour = 0;
  uint32_t minute = 0;
  uint32_t second = 0;
  uint32_t nanosecond = 0;
  int32_t offset_seconds = 0;  // local time minus UTC
};

class DateTime {
 public:
  constexpr DateTime() = default;
  static constexpr DateTime from_timestamp_nanos(int64_t nanos) { return DateTime(nanos); }
  static constexpr DateTime from_timestamp_micros(int64_t micros) { return DateTime(wrapping_mul(micros, 1000)); }
  static constexpr DateTime from_timestamp_millis(int64_t millis) { return DateTime(wrapping_mul(millis, 1000000)); }
  static constexpr DateTime from_timestamp_secs(int64_t secs) { return DateTime(wrapping_mul(secs, 1000000000)); }
  // The instant's seconds since the epoch in UTC (offset applied) times 10^9 plus its
  // nanosecond.
  static DateTime from_utc(const OffsetDateTime& dt);

  constexpr int64_t into_timestamp_nanos() const { return nanos_; }
  constexpr int64_t into_timestamp_micros() const { return floor_div(nanos_, 1000); }
  constexpr int64_t into_timestamp_millis() const { return floor_div(nanos_, 1000000); }
  constexpr int64_t into_timestamp_secs() const { return floor_div(nanos_, 1000000000); }

  // The instant cut down to `precision` (towards the past).
  DateTime truncate(DateTimePrecision precision) const;

  // RFC 3339 in UTC: "2024-01-02T03:04:05.5Z" (fraction without trailing zeros, none when
  // zero). Fails for an instant whose year lies outside 0..9999.
  std::expected<std::string, std::string> debug() const;

  friend constexpr auto operator<=>(DateTime, DateTime) = default;

 private:
  constexpr explicit DateTime(int64_t nanos) : nanos_(nanos) {}
  // Out-of-range inputs wrap instead of overflowing (no undefined behaviour on any input).
  static constexpr int64_t wrapping_mul(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
  }
  static constexpr int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
  int64_t nanos_ = 0;
};

}  // namespace teralith::common
