// Portable reference kernel: lane by lane, one 64-bit accumulator per lane.

#include <array>
#include <cstring>

#include "bitpacker4x_kernels.hpp"

namespace teralith {
namespace {

// Value i of a block belongs to lane i % 4 at position i / 4, so four lanes of 32 values make the
// block of 128.
constexpr int kLanes = 4;
constexpr int kPerLane = 32;

// Width 32 is handled apart because shifting a 32-bit value by 32 is undefined; width 5 gives 31.
std::uint32_t mask_of(std::uint8_t b) { return b >= 32 ? 0xFFFFFFFFu : (1u << b) - 1; }

std::uint32_t load_le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

void store_le32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

// Words of the four lanes are interleaved: word 2 of lane 1 starts at byte 16 * 2 + 4 * 1 = 36.
std::uint8_t* word_at(std::uint8_t* out, int word, int lane) { return out + 16 * word + 4 * lane; }
const std::uint8_t* word_at(const std::uint8_t* in, int word, int lane) {
  return in + 16 * word + 4 * lane;
}

// Writes 16 * b bytes. Each lane holds 32 * b bits, exactly b words, so nothing is left in the
// accumulator to flush after the loop.
void pack(const std::uint32_t* in, std::uint8_t* out, std::uint8_t b) {
  if (b == 0) return;
  const std::uint32_t mask = mask_of(b);
  for (int lane = 0; lane < kLanes; ++lane) {
    std::uint64_t acc = 0;
    int filled = 0;
    int word = 0;
    for (int k = 0; k < kPerLane; ++k) {
      // Fewer than 32 bits are pending here, so up to 32 more fit in 64. With b = 20 the second
      // value brings filled to 40: one word is stored and 8 bits stay.
      acc |= std::uint64_t(in[kLanes * k + lane] & mask) << filled;
      filled += b;
      if (filled >= 32) {
        store_le32(word_at(out, word++, lane), std::uint32_t(acc));
        acc >>= 32;
        filled -= 32;
      }
    }
  }
}

void unpack(const std::uint8_t* in, std::uint32_t* out, std::uint8_t b) {
  if (b == 0) {
    std::memset(out, 0, 128 * sizeof(std::uint32_t));
    return;
  }
  const std::uint32_t mask = mask_of(b);
  for (int lane = 0; lane < kLanes; ++lane) {
    std::uint64_t acc = 0;
    int avail = 0;
    int word = 0;
    for (int k = 0; k < kPerLane; ++k) {
      // Loads a word only when the lane runs short, so no lane reads beyond its b words.
      if (avail < b) {
        acc |= std::uint64_t(load_le32(word_at(in, word++, lane))) << avail;
        avail += 32;
      }
      out[kLanes * k + lane] = std::uint32_t(acc) & mask;
      acc >>= b;
      avail -= b;
    }
  }
}

using Deltas = std::array<std::uint32_t, 128>;

Deltas strict_deltas(std::uint32_t prev, const std::uint32_t* in) {
  Deltas d;
  for (int i = 0; i < 128; ++i) {
    // With prev = 10, the values 11 and 15 become 0 and 3. A repeated value wraps to 0xFFFFFFFF
    // and would need all 32 bits.
    d[i] = in[i] - prev - 1;
    prev = in[i];
  }
  return d;
}

std::uint32_t or_all(const std::uint32_t* in) {
  std::uint32_t acc = 0;
  // The highest bit set in the OR is that of the largest value, so it gives the block's width: 5 |
  // 9 = 13 needs 4 bits, as 9 does.
  for (int i = 0; i < 128; ++i) acc |= in[i];
  return acc;
}

std::uint32_t or_strict_deltas(std::uint32_t prev, const std::uint32_t* in) {
  return or_all(strict_deltas(prev, in).data());
}

void pack_strict(std::uint32_t prev, const std::uint32_t* in, std::uint8_t* out, std::uint8_t b) {
  pack(strict_deltas(prev, in).data(), out, b);
}

void unpack_with_step(std::uint32_t prev, std::uint32_t step, const std::uint8_t* in,
                      std::uint32_t* out, std::uint8_t b) {
  // Deltas are decoded into out, then overwritten in place by their running sum. With prev = 10
  // and step 1, deltas 0 and 3 give 11 and 15.
  unpack(in, out, b);
  for (int i = 0; i < 128; ++i) {
    prev = prev + out[i] + step;
    out[i] = prev;
  }
}

void unpack_strict(std::uint32_t prev, const std::uint8_t* in, std::uint32_t* out, std::uint8_t b) {
  unpack_with_step(prev, 1, in, out, b);
}

void unpack_sorted(std::uint32_t prev, const std::uint8_t* in, std::uint32_t* out, std::uint8_t b) {
  unpack_with_step(prev, 0, in, out, b);
}

// Entries follow the field order of the table. unpack_strict and unpack_sorted share one type, so
// swapping them would still compile.
constexpr BitPackerKernelTable kScalar{or_all,        or_strict_deltas, pack,         pack_strict,
                                       unpack,        unpack_strict,    unpack_sorted};

}  // namespace

const BitPackerKernelTable& scalar_bitpacker_kernel() { return kScalar; }

}  // namespace teralith
