/*
 * Writes lists of position deltas with PositionSerializer and reads them back with PositionReader.
 * A term's bytes are a VInt count of full blocks, one bit width per block, the packed blocks of
 * 128 values, and a tail of VInts for the rest. write_terms puts several terms into one section
 * and notes where each begins and ends; reader_for opens one of them and read fetches values from
 * any offset. The tests cover the layout, reads across blocks and backwards, sizes around the
 * block edges, and damaged bytes.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

#include "positions/position_reader.hpp"
#include "positions/position_serializer.hpp"

namespace teralith {
namespace {

using Bytes = std::vector<uint8_t>;

// The terms lie back to back in section, and each range is a half-open pair of byte offsets into
// it.
struct Written {
  Bytes section;
  std::vector<std::pair<uint64_t, uint64_t>> ranges;  // per term
};

// Writes each term's values in chunks (as documents would hand them over).
Written write_terms(const std::vector<std::vector<uint32_t>>& terms) {
  Written w;
  common::VecWriter sink(w.section);
  PositionSerializer ser(sink);
  std::mt19937 rng(1);
  for (const auto& values : terms) {
    const uint64_t start = ser.written_bytes();
    size_t i = 0;
    while (i < values.size()) {
      // Chunks of 1 to 40 values, so their edges seldom meet those of the 128-value blocks. The
      // fixed seed repeats the same split on each run.
      const size_t n = std::min<size_t>(values.size() - i, 1 + rng() % 40);
      ser.write_position_deltas(std::span(values).subspan(i, n));
      i += n;
    }
    EXPECT_TRUE(ser.close_term());
    // Taken after close_term, so the range includes whatever closing the term writes.
    w.ranges.emplace_back(start, ser.written_bytes());
  }
  EXPECT_TRUE(ser.close());
  return w;
}

// Copies just this term's bytes, so the reader starts at the term's own count and cannot run on
// into the next term.
PositionReader reader_for(const Written& w, size_t term) {
  const auto [start, end] = w.ranges[term];
  auto r = PositionReader::open(heldbytes::HeldBytes(Bytes(w.section.begin() + static_cast<long>(start),
                                                         w.section.begin() + static_cast<long>(end))));
  EXPECT_TRUE(r) << r.error().display();
  return std::move(*r);
}

std::vector<uint32_t> values(size_t n, uint32_t seed) {
  std::vector<uint32_t> v(n);
  std::mt19937 rng(seed);
  // Odd seeds give values from 0 to 4 and even seeds values up to 99999, so the tests get both
  // narrow and wide blocks.
  for (auto& x : v) x = rng() % (seed % 2 ? 5 : 100000);
  return v;
}

std::vector<uint32_t> read(PositionReader& r, uint64_t offset, size_t n) {
  // A filler of 0 would hide a slot the reader never wrote wherever the expected value is 0.
  std::vector<uint32_t> out(n, 0xDEAD);
  auto ok = r.read(offset, out);
  EXPECT_TRUE(ok) << ok.error().display();
  return out;
}

TEST(Positions, OneFullBlockHasCountWidthAndNoTail) {
  const auto v = values(128, 4);
  const Written w = write_terms({v});
  const Bytes& s = w.section;
  ASSERT_EQ(s[0], 0x81);  // VInt 1
  const uint8_t width = s[1];
  // One count byte, one width byte, and 128 values of width bits, which is 16 * width bytes: at
  // width 17, 2 + 272 = 274.
  EXPECT_EQ(s.size(), 2u + 16u * width);
  PositionReader r = reader_for(w, 0);
  EXPECT_EQ(read(r, 0, 128), v);
}

TEST(Positions, ShortTermIsATailOfVInts) {
  // One value short of a block, so the count is 0 (0x80) and each 3 takes a single VInt byte.
  std::vector<uint32_t> v(127, 3);
  const Written w = write_terms({v, {}});
  EXPECT_EQ(w.section[0], 0x80);
  EXPECT_EQ(w.ranges[0].second, 1u + 127);
  // No positions at all: the single count byte.
  EXPECT_EQ(w.ranges[1].second - w.ranges[1].first, 1u);
  PositionReader r = reader_for(w, 0);
  EXPECT_EQ(read(r, 0, 127), v);
}

TEST(Positions, ReadsCrossBlocksAndGoBack) {
  const auto v = values(300, 9);
  const Written w = write_terms({v});
  PositionReader r = reader_for(w, 0);
  // Covers 126 to 130, the last two values of the first block and the first three of the second.
  EXPECT_EQ(read(r, 126, 5), std::vector<uint32_t>(v.begin() + 126, v.begin() + 131));
  EXPECT_EQ(read(r, 200, 3), std::vector<uint32_t>(v.begin() + 200, v.begin() + 203));
  EXPECT_EQ(read(r, 10, 4), std::vector<uint32_t>(v.begin() + 10, v.begin() + 14));
  // The tail after the two full blocks.
  EXPECT_EQ(read(r, 256, 44), std::vector<uint32_t>(v.begin() + 256, v.end()));
  EXPECT_EQ(read(r, 0, 300), v);
}

TEST(Positions, ManyTermsRoundTripWithIncreasingReads) {
  std::mt19937 rng(77);
  std::vector<std::vector<uint32_t>> terms;
  // Sizes on and beside the block edges at 128 and 256. The size is also the seed, so odd sizes
  // get the small values.
  for (size_t n : {0, 1, 127, 128, 129, 255, 256, 257, 1000, 5000}) terms.push_back(values(n, static_cast<uint32_t>(n)));
  const Written w = write_terms(terms);
  for (size_t t = 0; t < terms.size(); ++t) {
    PositionReader r = reader_for(w, t);
    uint64_t offset = 0;
    while (offset < terms[t].size()) {
      const size_t n = std::min<size_t>(terms[t].size() - offset, 1 + rng() % 20);
      ASSERT_EQ(read(r, offset, n), std::vector<uint32_t>(terms[t].begin() + static_cast<long>(offset),
                                                          terms[t].begin() + static_cast<long>(offset + n)));
      // Skips up to 49 values after each read, so whole stretches are passed over undecoded by the
      // test; a skip past the end simply ends the loop.
      offset += n + rng() % 50;
    }
  }
}

TEST(Positions, DamageIsReportedNotRead) {
  const auto v = values(600, 2);
  const Written w = write_terms({v});
  // A count whose stop byte never comes.
  auto r0 = PositionReader::open(heldbytes::HeldBytes(Bytes{0x01, 0x02}));
  ASSERT_FALSE(r0);
  EXPECT_EQ(r0.error().display(), "Reach end of buffer while reading VInt");
  // More blocks than bytes; a width above 32; blocks longer than the bytes.
  EXPECT_FALSE(PositionReader::open(heldbytes::HeldBytes(Bytes{0x85, 1, 1})));
  EXPECT_FALSE(PositionReader::open(heldbytes::HeldBytes(Bytes{0x81, 33})));
  // One block at width 2 needs 32 bytes, and only two follow.
  EXPECT_FALSE(PositionReader::open(heldbytes::HeldBytes(Bytes{0x81, 2, 0, 0})));
  // Reading past the last value, and a damaged tail.
  PositionReader r = reader_for(w, 0);
  std::vector<uint32_t> out(10);
  // Ten values from 595 would end at 605, past the 600 written.
  EXPECT_EQ(r.read(595, out).error().kind(), TeralithError::Kind::DataCorruption);
  EXPECT_EQ(r.read(100000, out).error().kind(), TeralithError::Kind::DataCorruption);
  Bytes cut = w.section;
  cut.back() &= 0x7F;  // the last VInt loses its stop bit
  auto damaged = PositionReader::open(heldbytes::HeldBytes(cut));
  // Opening succeeds because the tail, values 512 to 599, is not checked until a read reaches it.
  ASSERT_TRUE(damaged);
  EXPECT_EQ(damaged->read(590, out).error().kind(), TeralithError::Kind::DataCorruption);
  // Any single-byte change: answers or errors only.
  for (size_t at = 0; at < w.section.size(); at += 3) {
    Bytes b = w.section;
    // Flips the two highest and two lowest bits, so a VInt's stop bit changes along with its
    // value. No result is compared; reading must merely come to an end.
    b[at] ^= 0xC3;
    if (auto pr = PositionReader::open(heldbytes::HeldBytes(b))) {
      std::vector<uint32_t> all(600);
      (void)pr->read(0, all);
    }
  }
}

}  // namespace
}  // namespace teralith
