/*
 * Checks the store that packs term infos into blocks of 256 and reads them back by ordinal. The
 * tests fix the byte layout: a 16-byte header with the length of the block heads and the term
 * count, then one 39-byte head per block, then the bit-packed values. A block's first term is kept
 * in its head, the others are packed with widths chosen per block, and two closing values end the
 * last ranges. Generated infos go through serialize and open_store, and damaged copies must give
 * errors or well-formed answers.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "teralith/termdict/term_info_store.hpp"
#include "teralith_common/binary_serializable.hpp"

namespace teralith {
namespace {

using Bytes = std::vector<uint8_t>;

// Term infos laid back to back as the serializer writes them.
std::vector<TermInfo> sequential_infos(size_t n, std::mt19937_64& rng, bool positions) {
  std::vector<TermInfo> out;
  uint64_t postings = 0, pos = 0;
  for (size_t i = 0; i < n; ++i) {
    TermInfo t;
    // Every fifth term may have up to 100000 documents and the others at most 10, so a few large
    // values decide the width for a whole block.
    t.doc_freq = static_cast<uint32_t>(1 + rng() % (i % 5 == 0 ? 100000 : 10));
    t.postings_range.start = postings;
    postings += 1 + rng() % 700;
    t.postings_range.end = postings;
    t.positions_range.start = pos;
    // Unlike postings, which grow by at least one byte, a positions range may be empty; without
    // positions all of them are 0..0.
    if (positions) pos += rng() % 3000;
    t.positions_range.end = pos;
    out.push_back(t);
  }
  return out;
}

Bytes serialize(const std::vector<TermInfo>& infos) {
  TermInfoStoreWriter writer;
  for (const auto& t : infos) EXPECT_TRUE(writer.write_term_info(t));
  Bytes out;
  common::VecWriter sink(out);
  auto n = writer.serialize(sink);
  EXPECT_TRUE(n);
  // The writer's returned length must match what reached the sink, because a caller may use it to
  // find where the store ends.
  EXPECT_EQ(*n, out.size());
  return out;
}

TermInfoStore open_store(const Bytes& bytes) {
  auto store = TermInfoStore::open(heldbytes::HeldBytes(bytes));
  EXPECT_TRUE(store) << store.error().display();
  return std::move(*store);
}

TEST(TermInfoStore, NoTermsIsTheSixteenByteHeader) {
  const Bytes bytes = serialize({});
  EXPECT_EQ(bytes, Bytes(16, 0));
  EXPECT_EQ(open_store(bytes).num_terms(), 0u);
}

TEST(TermInfoStore, SingleTermPacksOnlyItsClosingValues) {
  TermInfo t{7, {100, 110}, {40, 43}};
  const Bytes bytes = serialize({t});
  // The 39-byte head is 8 + 4 + 8 + 4 + 8 + 4 bytes of fields and 3 bytes of widths. With no
  // second term no doc_freq is packed, so that width is 0. The closing values are relative to the
  // starts: 110 - 100 = 10 needs 4 bits and 43 - 40 = 3 needs 2.
  Bytes expected;
  common::append_le<uint64_t>(39, expected);
  common::append_le<uint64_t>(1, expected);
  common::append_le<uint64_t>(0, expected);    // data offset
  common::append_le<uint32_t>(7, expected);    // doc_freq
  common::append_le<uint64_t>(100, expected);  // postings start
  common::append_le<uint32_t>(10, expected);   // postings length
  common::append_le<uint64_t>(40, expected);   // positions start
  common::append_le<uint32_t>(3, expected);    // positions length
  expected.insert(expected.end(), {0, 4, 2});  // widths: doc_freq, postings, positions
  expected.push_back(10 | 3 << 4);             // 10 in 4 bits, then 3 in 2 bits
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(open_store(bytes).get(0).value(), t);
}

class TermInfoStoreSizes : public ::testing::TestWithParam<size_t> {};

TEST_P(TermInfoStoreSizes, EveryOrdinalReadsBack) {
  std::mt19937_64 rng(GetParam());
  for (bool positions : {false, true}) {
    const auto infos = sequential_infos(GetParam(), rng, positions);
    const Bytes bytes = serialize(infos);
    const TermInfoStore store = open_store(bytes);
    ASSERT_EQ(store.num_terms(), infos.size());
    for (size_t i = 0; i < infos.size(); ++i) ASSERT_EQ(store.get(i).value(), infos[i]) << i;
    // The first ordinal past the end is an argument error, even where the last block has room for
    // more terms.
    EXPECT_EQ(store.get(infos.size()).error().kind(), TeralithError::Kind::InvalidArgument);
  }
}

// 255, 256 and 257 lie around the block size: 256 terms fill one block exactly, and the 257th
// opens a second block that holds nothing but its first term.
INSTANTIATE_TEST_SUITE_P(Edges, TermInfoStoreSizes, ::testing::Values(1, 2, 255, 256, 257, 300, 5000));

TEST(TermInfoStore, ThreeHundredTermsMakeTwoBlocks) {
  std::mt19937_64 rng(1);
  const auto infos = sequential_infos(300, rng, true);
  const Bytes bytes = serialize(infos);
  const uint64_t meta_len = common::load_le<uint64_t>(bytes);
  ASSERT_EQ(meta_len, 2 * 39u);
  // The second head starts at byte 16 + 39, and its first 8 bytes are the offset of its packed
  // data, counted from the end of the heads.
  const uint64_t second_offset = common::load_le<uint64_t>(std::span(bytes).subspan(16 + 39));
  // The first block's packed length: 255 entries and two closing values.
  const uint8_t* m = bytes.data() + 16;
  // Bytes 36 to 38 of a head are the widths of doc_freq, postings and positions. Widths of 17, 18
  // and 19 would put the second block at (255 * 54 + 37 + 7) / 8 = 1726, the bits being rounded up
  // to whole bytes.
  const uint64_t w = uint64_t{m[36]} + m[37] + m[38];
  EXPECT_EQ(second_offset, (255 * w + m[37] + m[38] + 7) / 8);
}

TEST(TermInfoStore, EqualOrZeroDocFreqs) {
  std::vector<TermInfo> zero, equal;
  for (uint64_t i = 0; i < 20; ++i) {
    zero.push_back({0, {i, i + 1}, {0, 0}});
    equal.push_back({9, {i, i + 1}, {0, 0}});
  }
  const Bytes z = serialize(zero);
  EXPECT_EQ(z[16 + 36], 0);  // doc_freq width
  EXPECT_EQ(z[16 + 38], 0);  // no positions
  const Bytes e = serialize(equal);
  // The width follows the value itself, not its difference from the first term: 9 needs 4 bits
  // although all twenty are equal.
  EXPECT_EQ(e[16 + 36], 4);
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(open_store(e).get(i).value(), equal[i]);
}

// A head keeps the length of its first term's postings in 32 bits, and 2^32 is one more than fits.
// Adding the term succeeds; the error appears when the block is serialized.
TEST(TermInfoStore, OversizedBlockHeadIsRefused) {
  TermInfoStoreWriter writer;
  ASSERT_TRUE(writer.write_term_info({1, {0, uint64_t{1} << 32}, {0, 0}}));
  Bytes out;
  common::VecWriter sink(out);
  auto r = writer.serialize(sink);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), common::IoErrorKind::InvalidInput);
}

TEST(TermInfoStore, DamagedHeadersAndBlocksAreReportedNotRead) {
  std::mt19937_64 rng(8);
  const auto infos = sequential_infos(600, rng, true);
  const Bytes good = serialize(infos);
  // Header lies about its lengths.
  for (uint64_t bad_len : {uint64_t{38}, uint64_t{39 * 2}, uint64_t{1} << 40}) {
    // Three lengths are refused: 38 is not a multiple of 39, 78 describes two blocks where 600
    // terms need three, and 2^40 reaches past the end of the data.
    Bytes b = good;
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(bad_len >> (8 * i));
    EXPECT_FALSE(TermInfoStore::open(heldbytes::HeldBytes(b)));
  }
  EXPECT_FALSE(TermInfoStore::open(heldbytes::HeldBytes(Bytes(good.begin(), good.begin() + 15))));
  // A term count so large that rounding it up to whole blocks would wrap to none.
  for (uint64_t huge : {~uint64_t{0}, ~uint64_t{0} - 200}) {
    // The zero length of the block heads would agree with a wrapped block count: 2^64 - 201 plus
    // 255 wraps to 54, and 54 / 256 is 0 blocks.
    Bytes b(16, 0);
    for (int i = 0; i < 8; ++i) b[8 + i] = static_cast<uint8_t>(huge >> (8 * i));
    EXPECT_FALSE(TermInfoStore::open(heldbytes::HeldBytes(b))) << huge;
  }
  // A width above 56 and a data offset past the end.
  Bytes wide = good;
  // Byte 37 of the first head is the postings width. Opening still succeeds, and the damage is
  // reported when ordinal 1, the first packed entry, is read.
  wide[16 + 37] = 57;
  EXPECT_EQ(open_store(wide).get(1).error().kind(), TeralithError::Kind::DataCorruption);
  Bytes far = good;
  // This is the top byte of the second block's little-endian data offset, which becomes enormous.
  // Ordinal 300 lies in that block, as 300 / 256 = 1.
  far[16 + 39 + 7] = 0x7F;
  EXPECT_EQ(open_store(far).get(300).error().kind(), TeralithError::Kind::DataCorruption);
  // Truncated packed data and every single-byte change: answers or errors, no stray reads.
  for (size_t cut = 16 + 3 * 39; cut < good.size(); cut += 13) {
    // Cuts begin just after the three heads, so the header and heads stay whole and only packed
    // data is lost.
    Bytes b(good.begin(), good.begin() + static_cast<long>(cut));
    if (auto s = TermInfoStore::open(heldbytes::HeldBytes(b))) {
      for (uint64_t i = 0; i < s->num_terms(); i += 7) (void)s->get(i);
    }
  }
  for (size_t at = 0; at < good.size(); at += 3) {
    Bytes b = good;
    b[at] ^= 0xA5;
    if (auto s = TermInfoStore::open(heldbytes::HeldBytes(b))) {
      for (uint64_t i = 0; i < s->num_terms(); i += 11) {
        auto info = s->get(i);
        if (info) {
          // A changed byte may give wrong numbers, but a returned range must never run backwards,
          // or a length computed as end - start would wrap around.
          ASSERT_LE(info->postings_range.start, info->postings_range.end);
        }
      }
    }
  }
}

}  // namespace
}  // namespace teralith
