// 32-bit MurmurHash2 (multiplier 0x5bd1e995, shift 24): the hash of the arena hash maps'
// keys. Started from seed XOR length; the tail of 1 to 3 bytes is mixed in as a
// little-endian number.
//
// Thread safety: pure functions.

#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace teralith::stacker {

// Inline: the term index hashes every token indexed.
inline uint32_t murmurhash2(std::span<const uint8_t> key, uint32_t seed) {
  constexpr uint32_t m = 0x5bd1e995;
  constexpr int r = 24;
  const size_t n = key.size();
  uint32_t h = seed ^ static_cast<uint32_t>(n);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t k;
    std::memcpy(&k, key.data() + i, 4);  // little-endian host
    k *= m;
    k ^= k >> r;
    k *= m;
    h = (h * m) ^ k;
  }
  const size_t rest = n - i;
  if (n >= 4) {
    // The tail taken from the last four bytes and mixed in without a branch on its
    // length, which varies from key to key.
    uint32_t last;
    std::memcpy(&last, key.data() + n - 4, 4);
    const auto tail = static_cast<uint32_t>(uint64_t{last} >> (8 * (4 - rest)));
    const uint32_t mixed = (h ^ tail) * m;
    h = rest != 0 ? mixed : h;
  } else if (rest > 0) {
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

// The seed of the arena hash maps.
inline constexpr uint32_t kArenaHashSeed = 0xc13f64af;

inline uint32_t arena_key_hash(std::span<const uint8_t> key) { return murmurhash2(key, kArenaHashSeed); }

}  // namespace teralith::stacker
