// Reading RFC 3339 date-times ("2024-05-01T10:00:00.75+02:00", "2024-01-01T00:00:00Z").
//
// Accepted: a four-digit year, month, day, 'T' (or 't'), hours, minutes, seconds (up to 59),
// an optional fraction of one or more digits (digits past the ninth are dropped), then 'Z'
// (or 'z') or an offset ±HH:MM. Calendar dates are checked (leap years included).
//
// Thread safety: pure functions.

#pragma once

#include <optional>
#include <string_view>

#include "teralith_common/date_time.hpp"

namespace teralith {

std::optional<common::OffsetDateTime> parse_rfc3339(std::string_view text);

// The parsed instant as a DateTime, or none when the text does not parse or its UTC
// equivalent falls outside the years -9999 to 9999.
std::optional<common::DateTime> parse_rfc3339_utc(std::string_view text);

}  // namespace teralith
