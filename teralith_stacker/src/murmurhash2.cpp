/*
 * Hashes a key in four-byte words, then mixes in any leftover bytes and scrambles the final state.
 */
#include "murmurhash2.hpp"

#include <cstring>

namespace teralith::stacker {

uint32_t murmurhash2(std::span<const uint8_t> key, uint32_t seed) {
  constexpr uint32_t m = 0x5bd1e995;
  constexpr int r = 24;
  const size_t n = key.size();
  uint32_t h = seed ^ static_cast<uint32_t>(n);
  size_t i = 0;
  // Adding to i keeps keys shorter than a word out of the loop; n - 4 would wrap for them.
  for (; i + 4 <= n; i += 4) {
    uint32_t k;
    std::memcpy(&k, key.data() + i, 4);  // little-endian host
    k *= m;
    k ^= k >> r;
    k *= m;
    h = (h * m) ^ k;
  }
  const size_t rest = n - i;
  if (rest > 0) {
    uint32_t tail = 0;
    for (size_t j = 0; j < rest; ++j) tail |= uint32_t{key[i + j]} << (8 * j);
    h ^= tail;
    h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

}  // namespace teralith::stacker
