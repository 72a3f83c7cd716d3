/*
 * Formats a byte count with two decimals in the largest decimal unit it reaches, or as whole bytes
 * below 1000: 1500 gives "1.50 KB".
 */
#include "teralith_common/byte_count.hpp"

#include <cstdio>

namespace teralith::common {

std::string ByteCount::to_string() const {
  struct Unit {
    uint64_t threshold;
    const char* name;
  };
  // Must stay in descending order, because the first threshold reached decides the unit.
  static constexpr Unit kUnits[] = {{1000000000000000ULL, "PB"}, {1000000000000ULL, "TB"}, {1000000000ULL, "GB"},
                                    {1000000ULL, "MB"},          {1000ULL, "KB"}};
  for (const Unit& unit : kUnits) {
    if (bytes >= unit.threshold) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.2f %s", static_cast<double>(bytes) / static_cast<double>(unit.threshold),
                    unit.name);
      return buf;
    }
  }
  return std::to_string(bytes) + " B";
}

}  // namespace teralith::common
