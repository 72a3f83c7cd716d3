// Copying the few bytes of a term or a posting record, several times per token indexed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace teralith::stacker {

// Copies `n` bytes from `in` to `out` (which do not overlap). Up to 16 bytes are moved by
// two fixed-size moves that may overlap each other, inline, instead of a library call.
[[gnu::always_inline]] inline void copy_bytes(uint8_t* out, const uint8_t* in, size_t n) {
  if (n > 16) {
    std::memcpy(out, in, n);
  } else if (n >= 8) {
    std::memcpy(out, in, 8);
    std::memcpy(out + n - 8, in + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(out, in, 4);
    std::memcpy(out + n - 4, in + n - 4, 4);
  } else if (n >= 2) {
    std::memcpy(out, in, 2);
    std::memcpy(out + n - 2, in + n - 2, 2);
  } else if (n == 1) {
    *out = *in;
  }
}

}  // namespace teralith::stacker
