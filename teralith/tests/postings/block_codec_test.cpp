/*
 * Tests the codec for blocks of 128 integers at two levels. The bit packer runs once per supported
 * kernel, and its output must match the scalar kernel byte for byte before being decoded again.
 * The block encoder and decoder are then checked for offsets, variable-length tails, padding of
 * unused slots and refusal of malformed bytes. Sizes follow from one rule: 128 values of w bits
 * take 128 * w / 8 = 16 * w bytes, so width 0 takes none. Random input comes from fixed seeds, so
 * a failing block can be reproduced.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <random>
#include <vector>

#include "teralith_bitpacker/bitpacker4x.hpp"
#include "postings/block_decoder.hpp"
#include "postings/block_encoder.hpp"

namespace teralith {
namespace {

using Values = std::array<std::uint32_t, 128>;

// Kernels this machine cannot run are left out of the list, so the parameterized suite has no
// instance for them instead of a failing one.
std::vector<BitPackerKernel> supported_kernels() {
  std::vector<BitPackerKernel> out;
  for (auto k : {BitPackerKernel::Scalar, BitPackerKernel::Sse2, BitPackerKernel::Avx2}) {
    if (BitPacker4x::is_supported(k)) out.push_back(k);
  }
  return out;
}

// Width 32 is handled apart because shifting a 32-bit value by 32 is undefined. Width 0 gives 0
// and width 10 gives 1023.
std::uint32_t max_of_width(int b) { return b >= 32 ? 0xFFFFFFFFu : (1u << b) - 1; }

Values random_values(std::mt19937& rng, int width) {
  Values v;
  for (auto& x : v) x = static_cast<std::uint32_t>(rng()) & max_of_width(width);
  v[rng() % 128] = max_of_width(width);  // make the width exact
  return v;
}

// Strictly increasing documents whose deltas minus one use exactly `width` bits.
Values random_sorted(std::mt19937& rng, int width, std::uint32_t start) {
  Values v;
  // The cap keeps a block within 32 bits: 128 steps of at most 2^24 advance by at most 2^31.
  const std::uint32_t max_gap = width >= 25 ? (1u << 24) - 1 : max_of_width(width);
  std::uint32_t cur = start;
  for (auto& x : v) {
    // Each step is the gap plus one, so width 0 gives consecutive numbers and width 3 gives steps
    // of 1 to 8. Unsigned wraparound is intended: from a start of 0xFFFFFFFF the first value is
    // the gap itself and can be 0.
    cur += 1 + (max_gap == 0 ? 0 : static_cast<std::uint32_t>(rng()) % (max_gap + 1));
    x = cur;
  }
  return v;
}

std::string kernel_name(const testing::TestParamInfo<BitPackerKernel>& info) {
  switch (info.param) {
    case BitPackerKernel::Scalar: return "Scalar";
    case BitPackerKernel::Sse2: return "Sse2";
    case BitPackerKernel::Avx2: return "Avx2";
  }
  return "Unknown";
}

// Pairs the kernel under test with a scalar reference. GetParam() may be used in a member
// initializer because GoogleTest sets the parameter before it constructs the fixture.
class BitPackerKernelTest : public testing::TestWithParam<BitPackerKernel> {
 protected:
  BitPacker4x packer_{GetParam()};
  BitPacker4x scalar_{BitPackerKernel::Scalar};
};

TEST_P(BitPackerKernelTest, PlainRoundTripsAtEveryWidthWithTheScalarBytes) {
  std::mt19937 rng(7);
  for (int width = 0; width <= 32; ++width) {
    for (int trial = 0; trial < 8; ++trial) {
      const Values in = width == 0 ? Values{} : random_values(rng, width);
      ASSERT_EQ(packer_.num_bits(in), width);
      std::array<std::uint8_t, 512> bytes{}, expected{};
      ASSERT_EQ(packer_.compress(in, bytes.data(), width), 16u * width);
      scalar_.compress(in, expected.data(), width);
      ASSERT_EQ(bytes, expected) << "width " << width;
      Values out;
      // The filler exposes slots the decoder leaves unwritten. This matters most at width 0, where
      // no bytes are read and 128 zeros must still be stored.
      out.fill(0xDEADBEEF);
      ASSERT_EQ(packer_.decompress(bytes.data(), out, width), 16u * width);
      ASSERT_EQ(out, in) << "width " << width;
    }
  }
}

TEST_P(BitPackerKernelTest, StrictlySortedRoundTripsWithAndWithoutBase) {
  std::mt19937 rng(11);
  for (int width = 0; width <= 24; ++width) {
    for (std::optional<std::uint32_t> base : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{1000}}) {
      // Without a base the first value is coded as it is, not as a distance minus one. Starting
      // the generator at 0xFFFFFFFF makes that value a plain gap, so it fits the same width as the
      // others.
      const Values in = random_sorted(rng, width, base ? *base : 0xFFFFFFFFu);
      const std::uint8_t bits = packer_.num_bits_strictly_sorted(base, in);
      ASSERT_EQ(bits, scalar_.num_bits_strictly_sorted(base, in));
      // Only an upper bound holds here, since random gaps need not include one that uses the full
      // width.
      ASSERT_LE(bits, width);
      std::array<std::uint8_t, 512> bytes{}, expected{};
      packer_.compress_strictly_sorted(base, in, bytes.data(), bits);
      scalar_.compress_strictly_sorted(base, in, expected.data(), bits);
      ASSERT_EQ(bytes, expected);
      Values out;
      ASSERT_EQ(packer_.decompress_strictly_sorted(base, bytes.data(), out, bits), 16u * bits);
      ASSERT_EQ(out, in);
    }
  }
}

TEST_P(BitPackerKernelTest, IncreasingFormAllowsRepeatsAndStartsAtTheBase) {
  // Deltas 0,1,2,0,... packed plain and read back as the increasing form.
  Values deltas;
  // The largest delta is 2, so the block packs at width 2.
  for (std::size_t i = 0; i < 128; ++i) deltas[i] = static_cast<std::uint32_t>(i % 3);
  std::array<std::uint8_t, 512> bytes{};
  const std::uint8_t bits = packer_.num_bits(deltas);
  packer_.compress(deltas, bytes.data(), bits);
  Values out;
  // This form adds each delta without the extra one: from 500 the output runs 500, 501, 503, 503,
  // 504, so a zero delta repeats the previous value.
  packer_.decompress_sorted(500, bytes.data(), out, bits);
  std::uint32_t running = 500;
  for (std::size_t i = 0; i < 128; ++i) {
    running += deltas[i];
    ASSERT_EQ(out[i], running) << i;
  }
}

TEST_P(BitPackerKernelTest, WrappingDeltasRoundTripAtWidth32) {
  Values in;
  in[0] = 0;
  // Differences are taken modulo 2^32: 0xFFFFFFF0 - 0 - 1 is 0xFFFFFFEF, and 3 - 0xFFFFFFF0 - 1 is
  // 18. Width 32 keeps every bit of them, so adding them back restores even a falling sequence.
  for (std::size_t i = 1; i < 128; ++i) in[i] = i % 2 ? 0xFFFFFFF0u : 3u;  // not sorted: wraps
  std::array<std::uint8_t, 512> bytes{};
  packer_.compress_strictly_sorted(std::nullopt, in, bytes.data(), 32);
  Values out;
  packer_.decompress_strictly_sorted(std::nullopt, bytes.data(), out, 32);
  EXPECT_EQ(out, in);
}

INSTANTIATE_TEST_SUITE_P(Kernels, BitPackerKernelTest, testing::ValuesIn(supported_kernels()),
                         kernel_name);

TEST(BitPacker4x, WidthTenBlockHasTheFourLaneLayout) {
  Values in;
  // The largest value is 127 * 8 = 1016, which lies between 512 and 1023 and so needs exactly 10
  // bits.
  for (std::size_t i = 0; i < 128; ++i) in[i] = static_cast<std::uint32_t>(i * 8);
  BitPacker4x packer(BitPackerKernel::Scalar);
  ASSERT_EQ(packer.num_bits(in), 10);
  std::array<std::uint8_t, 160> bytes{};
  ASSERT_EQ(packer.compress(in, bytes.data(), 10), 160u);
  // Lane j, word 0: value j in bits 0-9, 4+j in 10-19, 8+j in 20-29, low bits of 12+j in 30-31.
  const std::array<std::uint8_t, 16> first_group = {0x00, 0x80, 0x00, 0x04, 0x08, 0xA0, 0x80, 0x04,
                                                    0x10, 0xC0, 0x00, 0x05, 0x18, 0xE0, 0x80, 0x05};
  EXPECT_TRUE(std::equal(first_group.begin(), first_group.end(), bytes.begin()));
  // Every other word follows the same rule.
  for (int lane = 0; lane < 4; ++lane) {
    for (int w = 0; w < 10; ++w) {
      // Rebuilds the word bit by bit, independently of the packer. A lane is one stream of 32
      // ten-bit values, so a value may straddle two words: bit 0 of word 1 is stream bit 32, which
      // is bit 2 of the lane's value 3.
      std::uint64_t word = 0;
      for (int bit = 0; bit < 32; ++bit) {
        const int stream_bit = 32 * w + bit;
        const std::uint32_t value = in[4 * (stream_bit / 10) + lane];
        word |= std::uint64_t((value >> (stream_bit % 10)) & 1) << bit;
      }
      const std::uint8_t* p = bytes.data() + 16 * w + 4 * lane;
      // Words are little-endian and the four lanes alternate every 4 bytes. The top byte is made
      // unsigned first, because as an int its shift by 24 could reach the sign bit.
      const std::uint32_t stored = p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
      ASSERT_EQ(stored, word) << "lane " << lane << " word " << w;
    }
  }
}

TEST(BlockEncoder, ConsecutiveDocumentsPackToNoBytes) {
  BlockEncoder enc;
  Values docs;
  std::iota(docs.begin(), docs.end(), 0u);
  // Offset 0 also serves a list's first block, where document 0 has no predecessor; it must not be
  // coded as 0 - 0 - 1, which would wrap and need 32 bits.
  auto packed = enc.pack_sorted_block(docs, 0);
  EXPECT_EQ(packed.num_bits, 0);
  EXPECT_TRUE(packed.bytes.empty());
  BlockDecoder dec(0x7FFFFFFF);
  ASSERT_EQ(dec.unpack_sorted_block({}, 0, 0, true), 0u);
  EXPECT_TRUE(std::equal(docs.begin(), docs.end(), dec.full_output().begin()));

  Values after;
  std::iota(after.begin(), after.end(), 501u);
  // With an earlier document, the first delta is 501 - 500 - 1 = 0, so the width stays 0.
  packed = enc.pack_sorted_block(after, 500);
  EXPECT_EQ(packed.num_bits, 0);
  ASSERT_EQ(dec.unpack_sorted_block({}, 500, 0, true), 0u);
  EXPECT_TRUE(std::equal(after.begin(), after.end(), dec.full_output().begin()));
}

TEST(BlockEncoder, FrequenciesOfOnePackToWidthZeroMinusOne) {
  BlockEncoder enc;
  Values ones;
  ones.fill(1);
  // The flag stores each value minus one, so a block of ones becomes all zeros. The decoder does
  // not undo this itself: the caller adds one back.
  auto packed = enc.pack_block(ones, true);
  EXPECT_EQ(packed.num_bits, 0);
  BlockDecoder dec(1);
  ASSERT_EQ(dec.unpack_block(packed.bytes, packed.num_bits), 0u);
  dec.add_to_all(1, 128);
  for (std::uint32_t v : dec.full_output()) ASSERT_EQ(v, 1u);
}

TEST(BlockEncoder, VIntTailsRoundTrip) {
  BlockEncoder enc;
  // The deltas from 2 are 1, 6, 291, 16384 and a last one above 2^28, which take 1, 1, 2, 3 and 5
  // bytes.
  const std::vector<std::uint32_t> docs = {3, 9, 300, 16384 + 300, 0xFFFFFFF0u};
  auto bytes = enc.encode_vint_sorted(docs, 2);
  const std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
  BlockDecoder dec(0x7FFFFFFF);
  ASSERT_EQ(dec.uncompress_vint_sorted(copy, 2, docs.size(), 0x7FFFFFFF), copy.size());
  EXPECT_EQ(std::vector<std::uint32_t>(dec.output_array().begin(), dec.output_array().end()), docs);
  EXPECT_EQ(dec.output(5), 0x7FFFFFFFu);
  EXPECT_EQ(dec.output(127), 0x7FFFFFFFu);

  const std::vector<std::uint32_t> freqs = {1, 300, 0xFFFFFFFFu};
  bytes = enc.encode_vint_unsorted(freqs);
  // Seven-bit groups go out lowest first, and the high bit marks the last byte: 300 is 2 * 128 +
  // 44, hence 0x2C, 0x82. A full 32-bit value leaves four bits for its fifth byte, 0x8F.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
            (std::vector<std::uint8_t>{0x81, 0x2C, 0x82, 0x7F, 0x7F, 0x7F, 0x7F, 0x8F}));
}

TEST(BlockDecoder, CountZeroConsumesNothingAndFillsEverySlot) {
  BlockDecoder dec(0);
  const std::vector<std::uint8_t> bytes = {0x85, 0x86};
  // The result 0 is a successful count of consumed bytes, distinct from the false result of a
  // refusal. The padding comes from the last argument, 42.
  ASSERT_EQ(dec.uncompress_vint_sorted(bytes, 10, 0, 42), 0u);
  EXPECT_EQ(dec.output_len(), 0u);
  for (std::uint32_t v : dec.full_output()) ASSERT_EQ(v, 42u);
}

TEST(BlockDecoder, DecodeUntilEndStopsAtTheBytesOrAt128Values) {
  BlockDecoder dec(0);
  // 0x81 is a complete one-byte value, so bytes consumed equal values decoded. The full run stops
  // with two of the 130 bytes unread.
  std::vector<std::uint8_t> bytes(130, 0x81);
  ASSERT_EQ(dec.decode_vint_until_end(std::span(bytes).first(3)), 3u);
  EXPECT_EQ(dec.output_len(), 3u);
  ASSERT_EQ(dec.decode_vint_until_end(bytes), 128u);
  EXPECT_EQ(dec.output_len(), 128u);
}

TEST(BlockDecoder, ShortOrInvalidBytesAreRefusedWithoutReadingPastThem) {
  BlockDecoder dec(0);
  const std::vector<std::uint8_t> fifteen(15, 0);
  // Width 1 needs 16 bytes, one more than given.
  EXPECT_FALSE(dec.unpack_block(fifteen, 1));
  EXPECT_FALSE(dec.unpack_sorted_block(fifteen, 0, 1, true));
  const std::vector<std::uint8_t> many(16 * 40, 0);
  // 640 bytes would cover 33 * 16 = 528, so the width alone causes the refusal.
  EXPECT_FALSE(dec.unpack_block(many, 33));
  // The first value ends at 0x81, but the second has no byte with the high bit set. Even decoding
  // until the end refuses this instead of returning the one complete value.
  const std::vector<std::uint8_t> unterminated = {0x81, 0x01, 0x02};
  EXPECT_FALSE(dec.uncompress_vint_sorted(unterminated, 0, 2, 0));
  EXPECT_FALSE(dec.uncompress_vint_unsorted(unterminated, 2, 0));
  EXPECT_FALSE(dec.decode_vint_until_end(unterminated));
  // A 32-bit value must end by its fifth byte, so a sixth is refused although it carries the end
  // mark.
  const std::vector<std::uint8_t> too_long = {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x81};
  EXPECT_FALSE(dec.uncompress_vint_unsorted(too_long, 1, 0));
  // The fifth byte holds 0x1F, whose top bit would be bit 32 of the value; 0x8F is the largest
  // fifth byte that fits.
  const std::vector<std::uint8_t> over_32_bits = {0x7F, 0x7F, 0x7F, 0x7F, 0x9F};
  EXPECT_FALSE(dec.uncompress_vint_unsorted(over_32_bits, 1, 0));
  EXPECT_FALSE(dec.decode_vint_until_end(over_32_bits));
}

}  // namespace
}  // namespace teralith
