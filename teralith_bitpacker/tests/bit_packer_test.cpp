/*
 * Checks bit packing by round trip: values are packed into bytes, read back one at a time, in
 * batches or through a value-range filter, and compared with the input or with a plain loop. A few
 * cases also pin the exact bytes, so a packer and unpacker that agreed on a wrong layout would
 * still fail. The random inputs use fixed seeds, which makes a failure repeatable.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "teralith_bitpacker/bit_packer.hpp"
#include "teralith_bitpacker/bit_unpacker.hpp"

namespace teralith::bitpacker {
namespace {

// The close call comes after the last write, so that bits not yet filling a whole unit also reach
// the output.
std::vector<uint8_t> pack(const std::vector<uint64_t>& values, uint8_t width) {
  std::vector<uint8_t> out;
  BitPacker packer;
  for (uint64_t v : values) packer.write(v, width, out);
  packer.close(out);
  return out;
}

std::vector<uint64_t> random_values(size_t n, uint8_t width, uint32_t seed) {
  std::mt19937_64 rng(seed);
  // A shift by 64 is undefined, so the full width gets its mask separately.
  const uint64_t mask = width == 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
  std::vector<uint64_t> v(n);
  for (auto& x : v) x = rng() & mask;
  return v;
}

TEST(ComputeNumBits, WidthsAndTheJumpTo64) {
  // Widths are exact up to 56 bits; a value needing 57 or more gets 64.
  const std::pair<uint64_t, uint8_t> cases[] = {
      {0, 0}, {1, 1}, {255, 8}, {256, 9}, {(uint64_t{1} << 56) - 1, 56}, {uint64_t{1} << 56, 64},
      {uint64_t{1} << 63, 64}, {~uint64_t{0}, 64}};
  for (auto [n, w] : cases) EXPECT_EQ(compute_num_bits(n), w) << n;
}

TEST(BitPacker, RunLengthsAndByteLayout) {
  // Three 5-bit values take 15 bits, rounded up to 2 bytes.
  EXPECT_EQ(pack({1, 2, 3}, 5).size(), 2u);
  EXPECT_EQ(pack({1, 2, 3, 4, 5, 6, 7, 8}, 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(pack({0x0102030405060708}, 64), (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_TRUE(pack(std::vector<uint64_t>(1000, 0), 0).empty());
  // 3 bits then 5 bits fill one byte LSB first.
  EXPECT_EQ(pack({0b101, 0b11}, 3), (std::vector<uint8_t>{0b011101}));
}

TEST(BitUnpacker, ReadsBackEveryWidthIncludingTheTail) {
  for (int w = 0; w <= 64; ++w) {
    // compute_num_bits does not yield widths 57 to 63, so they are left out.
    if (w > 56 && w < 64) continue;
    for (size_t n : {1u, 5u, 13u, 100u}) {
      auto values = random_values(n, static_cast<uint8_t>(w), w * 31 + n);
      auto bytes = pack(values, static_cast<uint8_t>(w));
      // The output carries no padding beyond the last partial byte: 5 values of 13 bits are 65
      // bits, hence 9 bytes.
      ASSERT_EQ(bytes.size(), (n * w + 7) / 8);
      BitUnpacker unpacker(static_cast<uint8_t>(w));
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(unpacker.get(static_cast<uint32_t>(i), bytes), values[i]) << w;
      std::vector<uint64_t> batch(n);
      unpacker.get_batch(0, batch, bytes);
      ASSERT_EQ(batch, values) << w;
    }
  }
}

TEST(BitUnpacker, StraddlingValueAndEmptyData) {
  auto values = random_values(5, 13, 7);
  values[4] = 0x1FFF;  // bits 52..64: crosses the first word
  auto bytes = pack(values, 13);
  EXPECT_EQ(BitUnpacker(13).get(4, bytes), 0x1FFFu);
  // Width 0 stores no bytes, so every index reads as 0 even from empty data.
  EXPECT_EQ(BitUnpacker(0).get(12345, {}), 0u);
  // An index past the data reads 0 instead of reading outside it.
  EXPECT_EQ(BitUnpacker(8).get(100, bytes), 0u);
}

TEST(BitUnpacker, BatchFromAnyStartMatchesSingleReads) {
  for (uint8_t w : {1, 7, 8, 17, 31, 32, 33, 56, 64}) {
    auto values = random_values(300, w, w);
    auto bytes = pack(values, w);
    BitUnpacker unpacker(w);
    // Start 8 falls on a byte boundary at every width, while start 3 at width 7 begins at bit 21,
    // inside a byte.
    for (uint32_t start : {0u, 3u, 8u, 61u}) {
      std::vector<uint64_t> out(300 - start);
      unpacker.get_batch(start, out, bytes);
      for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], values[start + i]) << int(w) << " " << start;
    }
  }
}

// Reference answer: the value bounds are inclusive, the id range s..e excludes e.
std::vector<uint32_t> ids_one_by_one(const std::vector<uint64_t>& values, uint64_t lo, uint64_t hi, uint32_t s,
                                     uint32_t e) {
  std::vector<uint32_t> out;
  for (uint32_t i = s; i < e; ++i)
    if (lo <= values[i] && values[i] <= hi) out.push_back(i);
  return out;
}

TEST(BitUnpacker, IdsForValueRangeMatchOneByOne) {
  for (uint8_t w : {1, 7, 8, 31, 32, 33, 56, 64}) {
    auto values = random_values(400, w, 99 + w);
    auto bytes = pack(values, w);
    BitUnpacker unpacker(w);
    const uint64_t mask = unpacker.mask();
    const std::pair<uint64_t, uint64_t> ranges[] = {{0, mask}, {mask / 4, mask / 2}, {mask / 2, mask / 2}};
    const std::pair<uint32_t, uint32_t> ids[] = {{0, 400}, {3, 39}, {8, 300}, {5, 5}, {13, 140}};
    for (auto [lo, hi] : ranges) {
      for (auto [s, e] : ids) {
        // The vector starts with stale ids to show that the call replaces its contents rather than
        // appending.
        std::vector<uint32_t> got = {77, 78};
        unpacker.get_ids_for_value_range(lo, hi, s, e, bytes, got);
        ASSERT_EQ(got, ids_one_by_one(values, lo, hi, s, e)) << int(w) << " " << s << ".." << e;
      }
    }
  }
}

TEST(BitUnpacker, IdsForValueRangeBoundsBeyond32Bits) {
  auto values = random_values(100, 32, 5);
  auto bytes = pack(values, 32);
  BitUnpacker unpacker(32);
  std::vector<uint32_t> got = {1};
  // The lower bound is above every 32-bit value; cut to 32 bits it would become 0 and wrongly
  // match them all.
  unpacker.get_ids_for_value_range(uint64_t{1} << 32, ~uint64_t{0}, 0, 100, bytes, got);
  EXPECT_TRUE(got.empty());
  unpacker.get_ids_for_value_range(0, ~uint64_t{0}, 0, 100, bytes, got);
  EXPECT_EQ(got.size(), 100u);
  // An inverted range matches nothing and must also clear the 100 ids left by the call before.
  unpacker.get_ids_for_value_range(10, 9, 0, 100, bytes, got);
  EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace teralith::bitpacker
