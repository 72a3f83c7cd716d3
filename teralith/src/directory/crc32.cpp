#include <zlib.h>

#include <algorithm>

#include "teralith/directory/footer.hpp"

namespace teralith {

uint32_t crc32_update(uint32_t crc, std::span<const uint8_t> bytes) {
  // zlib takes lengths as uInt: feed huge buffers in pieces.
  while (!bytes.empty()) {
    const size_t n = std::min<size_t>(bytes.size(), 1u << 30);
    crc = static_cast<uint32_t>(::crc32(crc, bytes.data(), static_cast<uInt>(n)));
    bytes = bytes.subspan(n);
  }
  return crc;
}

}  // namespace teralith
