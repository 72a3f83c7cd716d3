// 32-bit MurmurHash2 (multiplier 0x5bd1e995, shift 24): the hash of the arena hash maps'
// keys. Started from seed XOR length; the tail of 1 to 3 bytes is mixed in as a
// little-endian number.
//
// Thread safety: pure functions.

#pragma once

#include <cstdint>
#include <span>

namespace teralith::stacker {

uint32_t murmurhash2(std::span<const uint8_t> key, uint32_t seed);

// The seed of the arena hash maps.
inline constexpr uint32_t kArenaHashSeed = 0xc13f64af;

inline uint32_t arena_key_hash(std::span<const uint8_t> key) { return murmurhash2(key, kArenaHashSeed); }

}  // namespace teralith::stacker
