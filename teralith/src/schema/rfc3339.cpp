/*
 * Parses date-time text strictly from left to right with a small cursor, and gives none at the
 * first character that does not fit. parse_rfc3339 keeps the local fields and the offset as
 * written. parse_rfc3339_utc builds on it, refuses instants past the year 9999 and converts the
 * rest to UTC.
 */
#include "schema/rfc3339.hpp"

#include <cstdint>

namespace teralith {

namespace {

// Reads through borrowed text, and moves forward only when a read succeeds, so a failed take or
// digits can be followed by another attempt at the same place.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool done() const { return pos_ == text_.size(); }
  // Gives NUL at the end, which is none of the characters the parser asks for, so a take there
  // fails without a separate check.
  char peek() const { return done() ? '\0' : text_[pos_]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  bool take_either(char a, char b) { return take(a) || take(b); }
  // Exactly `n` decimal digits.
  std::optional<uint32_t> digits(size_t n) {
    if (text_.size() - pos_ < n) return std::nullopt;
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    pos_ += n;
    return v;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Century years need division by 400: 2000 is a leap year, 1900 is not.
bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, since it indexes the table; the parser checks the month before it calls this.
uint32_t days_in_month(int64_t y, uint32_t m) {
  static constexpr uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

}  // namespace

std::optional<common::OffsetDateTime> parse_rfc3339(std::string_view text) {
  Cursor c(text);
  common::OffsetDateTime dt;
  const auto year = c.digits(4);
  if (!year || !c.take('-')) return std::nullopt;
  const auto month = c.digits(2);
  if (!month || *month < 1 || *month > 12 || !c.take('-')) return std::nullopt;
  const auto day = c.digits(2);
  if (!day || *day < 1 || *day > days_in_month(*year, *month) || !c.take_either('T', 't')) return std::nullopt;
  const auto hour = c.digits(2);
  if (!hour || *hour > 23 || !c.take(':')) return std::nullopt;
  const auto minute = c.digits(2);
  if (!minute || *minute > 59 || !c.take(':')) return std::nullopt;
  const auto second = c.digits(2);
  if (!second || *second > 59) return std::nullopt;
  uint32_t nanosecond = 0;
  if (c.take('.')) {
    size_t count = 0;
    while (const auto d = c.digits(1)) {
      // Digits past the ninth are still consumed and counted, but no longer change the value,
      // which also keeps it within 32 bits.
      if (count < 9) nanosecond = nanosecond * 10 + *d;
      ++count;
    }
    if (count == 0) return std::nullopt;
    // Scales a short fraction to nanoseconds: ".75" has two digits, so 75 is multiplied by ten
    // seven times and gives 750000000.
    for (size_t i = count; i < 9; ++i) nanosecond *= 10;
  }
  int32_t offset = 0;
  if (!c.take_either('Z', 'z')) {
    // Read before take_either, which moves past the sign and does not tell which one matched.
    const char sign = c.peek();
    if (!c.take_either('+', '-')) return std::nullopt;
    const auto oh = c.digits(2);
    if (!oh || *oh > 23 || !c.take(':')) return std::nullopt;
    const auto om = c.digits(2);
    if (!om || *om > 59) return std::nullopt;
    // Seconds east of UTC: +02:00 gives 7200, and a minus sign turns it into -7200.
    offset = static_cast<int32_t>(*oh * 3600 + *om * 60);
    if (sign == '-') offset = -offset;
  }
  if (!c.done()) return std::nullopt;
  dt.year = *year;
  dt.month = *month;
  dt.day = *day;
  dt.hour = *hour;
  dt.minute = *minute;
  dt.second = *second;
  dt.nanosecond = nanosecond;
  dt.offset_seconds = offset;
  return dt;
}

std::optional<common::DateTime> parse_rfc3339_utc(std::string_view text) {
  const auto dt = parse_rfc3339(text);
  if (!dt) return std::nullopt;
  // Only the last hours of year 9999 can leave the range, pushed by a negative offset.
  const bool past_9999 = dt->year == 9999 && dt->month == 12 && dt->day == 31 &&
                         static_cast<int64_t>(dt->hour) * 3600 + dt->minute * 60 + dt->second - dt->offset_seconds >= 86400;
  // For 23:30:00 with -01:00, the sum is 84600 + 3600 = 88200, past the 86400 seconds of the last
  // day, so there is no result.
  if (past_9999) return std::nullopt;
  return common::DateTime::from_utc(*dt);
}

}  // namespace teralith
