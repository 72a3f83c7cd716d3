// ByteCount: a number of bytes with a text form for people, in decimal units:
// "999 B", "1.00 KB", "1.50 MB", up to PB.
//
// Thread safety: a plain value.

#pragma once

#include <cstdint>
#include <string>

namespace teralith::common {

struct ByteCount {
  uint64_t bytes = 0;
  // Both the display and the debug text.
  std::string to_string() const;
  friend auto operator<=>(ByteCount, ByteCount) = default;
};

}  // namespace teralith::common
