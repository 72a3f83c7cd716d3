// Fixed-width numbers of the stored document formats, least significant byte first.

#pragma once

#include <cstdint>
#include <vector>

namespace teralith {

inline void put_u64_le(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace teralith
