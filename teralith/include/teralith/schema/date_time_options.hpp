// Options of date fields. The precision says how finely dates are held in the fast field.
//
// Thread safety: a plain value.

#pragma once

#include <string>

#include "teralith/schema/text_options.hpp"
#include "teralith_common/date_time.hpp"

namespace teralith {

using common::DateTimePrecision;

struct DateOptions {
  bool indexed = false;
  bool fieldnorms = false;
  bool fast = false;
  bool stored = false;
  DateTimePrecision precision = DateTimePrecision::Seconds;

  friend DateOptions operator|(DateOptions options, StoredFlag) {
    options.stored = true;
    return options;
  }
  std::string debug() const;
  friend bool operator==(const DateOptions&, const DateOptions&) = default;
};

// "Seconds", "Milliseconds", "Microseconds", "Nanoseconds".
std::string_view date_time_precision_debug(DateTimePrecision precision);

}  // namespace teralith
