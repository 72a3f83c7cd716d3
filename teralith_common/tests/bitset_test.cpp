/*
 * Checks sets of document ids both in memory and in their serialized form. The usual path builds a
 * BitSet, serializes it, opens the bytes as a ReadOnlyBitSet or AliveBitSet and compares the ids
 * that come out. Other cases fix the exact bytes, compare against a std::set, feed in damaged
 * bytes, and confirm that broken preconditions stop the program.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "teralith_common/alive_bitset.hpp"
#include "teralith_common/bitset.hpp"

namespace teralith::common {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes serialized(const BitSet& set) {
  VecWriter out;
  // EXPECT is needed here, as the ASSERT macros work only in functions that return void.
  EXPECT_TRUE(set.serialize(out));
  return out.take();
}

// The iterator is taken by value, so draining it leaves the caller's copy alone.
std::vector<uint32_t> collect(ReadOnlyBitSet::Iter it) {
  std::vector<uint32_t> out;
  while (auto id = it.next()) out.push_back(*id);
  return out;
}

TEST(BitSet, FullSetsMaskTheLastWord) {
  EXPECT_EQ(BitSet::with_max_value(0).num_words(), 0u);
  EXPECT_EQ(BitSet::with_max_value_and_full(0).num_words(), 0u);
  EXPECT_EQ(BitSet::with_max_value_and_full(0).len(), 0u);
  EXPECT_EQ(BitSet::with_max_value_and_full(64).words(), (std::vector<uint64_t>{~0ULL}));
  // Id 64 is the first bit of the second word, so 65 ids fill one word and set a single bit in the
  // next.
  EXPECT_EQ(BitSet::with_max_value_and_full(65).words(), (std::vector<uint64_t>{~0ULL, 1}));
  EXPECT_EQ(BitSet::with_max_value_and_full(65).len(), 65u);
}

TEST(BitSet, GoldenDeleteFileOf100Documents) {
  // The first four bytes are the max value in little-endian order. Of the 100 ids, 64 fill the
  // first word; the other 36 take four full bytes and the low 4 bits of 0x0F. The rest pads the
  // second word to eight bytes.
  const Bytes expected = {100, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                          0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0,    0,    0};
  EXPECT_EQ(serialized(BitSet::with_max_value_and_full(100)), expected);
}

TEST(BitSet, GoldenDeleteFileOf70DocumentsWithDeletes) {
  BitSet alive = BitSet::with_max_value_and_full(70);
  alive.remove(0);
  alive.remove(65);
  // Removing id 0 turns the first byte into 0xFE. The second word starts at id 64 and holds six
  // ids, 0x3F; without id 65, its bit 1, that becomes 0x3D.
  const Bytes expected = {70, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3D, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(serialized(alive), expected);
}

// A repeated insert or remove must leave the count as it is, so len follows changed bits and not
// calls.
TEST(BitSet, LenCountsOnlyRealChanges) {
  BitSet set = BitSet::with_max_value(10);
  set.insert(3);
  set.insert(3);
  EXPECT_EQ(set.len(), 1u);
  set.remove(3);
  set.remove(3);
  EXPECT_EQ(set.len(), 0u);
  EXPECT_FALSE(set.contains(3));
  set.insert(63);  // inside the last word but above max_value: allowed
  EXPECT_TRUE(set.contains(63));
}

TEST(BitSet, FirstNonEmptyBucket) {
  BitSet set = BitSet::with_max_value(300);
  EXPECT_FALSE(set.first_non_empty_bucket(0));
  // Asking from one past the last word is allowed and finds nothing; anything beyond that stops
  // the program, as the death test shows.
  EXPECT_FALSE(set.first_non_empty_bucket(set.num_words()));
  set.insert(130);
  // 130 / 64 is 2, so id 130 lies in the third word. The search includes the word it starts from,
  // so starting at 2 still finds it and starting at 3 does not.
  EXPECT_EQ(set.first_non_empty_bucket(0), 2u);
  EXPECT_EQ(set.first_non_empty_bucket(2), 2u);
  EXPECT_FALSE(set.first_non_empty_bucket(3));
}

TEST(AliveBitSet, OpensADeleteFileAndSkipsDeletedDocuments) {
  BitSet alive = BitSet::with_max_value_and_full(100);
  alive.remove(3);
  alive.remove(70);
  auto set = AliveBitSet::open(heldbytes::HeldBytes(serialized(alive))).value();
  EXPECT_EQ(set.num_alive_docs(), 98u);
  EXPECT_TRUE(set.is_deleted(70));
  EXPECT_TRUE(set.is_alive(99));
  std::vector<uint32_t> expected;
  for (uint32_t d = 0; d < 100; ++d)
    if (d != 3 && d != 70) expected.push_back(d);
  EXPECT_EQ(collect(set.iter_alive()), expected);
}

TEST(ReadOnlyBitSet, IterationStopsAtMaxValueEvenWithStrayHighBits) {
  // The max value is 5 but 16 bits are set, so ids 5 to 15 are the stray ones.
  Bytes body = {5, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
  auto set = ReadOnlyBitSet::open(heldbytes::HeldBytes(body)).value();
  EXPECT_EQ(collect(set.iter()), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  // The count agrees with the iteration: a delete file cannot claim more alive documents
  // than its segment has. Stray bits in whole words past max_value do not count either.
  EXPECT_EQ(AliveBitSet::open(heldbytes::HeldBytes(body)).value().num_alive_docs(), 5u);
  Bytes longer = {64, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0};
  // The lone bit in the second word would be id 64, just past the last valid id, 63.
  EXPECT_EQ(AliveBitSet::open(heldbytes::HeldBytes(longer)).value().num_alive_docs(), 64u);
}

TEST(ReadOnlyBitSet, DamagedBodiesAreRefused) {
  // The first two bodies are too short even for the four-byte max value.
  const Bytes cases[] = {
      {},
      {1, 0, 0},
      {1, 0, 0, 0, 0xFF},                            // words not a multiple of 8
      {200, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0},  // 200 ids need 4 words
  };
  for (const Bytes& body : cases) {
    auto r = AliveBitSet::open(heldbytes::HeldBytes(body));
    // Must stop the test here, because error() may only be called on a result that holds no value.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidData);
  }
}

TEST(BitSet, RandomRoundTripAgainstAStdSet) {
  // The fixed seed makes a failure repeat with the same ids.
  std::mt19937 rng(7);
  // The sizes sit around word borders: 63 leaves one bit unused, 64 fills a word exactly and 129
  // needs one bit of a third.
  for (uint32_t max : {1u, 63u, 64u, 129u, 1000u}) {
    BitSet set = BitSet::with_max_value(max);
    std::set<uint32_t> model;
    for (int i = 0; i < 500; ++i) {
      const uint32_t id = rng() % max;
      // About one step in three removes, so removals hit both present and absent ids.
      if (rng() % 3 == 0) {
        set.remove(id);
        model.erase(id);
      } else {
        set.insert(id);
        model.insert(id);
      }
    }
    EXPECT_EQ(set.len(), model.size());
    auto read = ReadOnlyBitSet::open(heldbytes::HeldBytes(serialized(set))).value();
    EXPECT_EQ(collect(read.iter()), std::vector<uint32_t>(model.begin(), model.end()));
    for (uint32_t id = 0; id < max; ++id) EXPECT_EQ(read.contains(id), model.count(id) == 1);

    BitSet full = BitSet::with_max_value_and_full(max);
    // Intersecting a full set with the one read back must leave just the model's ids, and the
    // count has to follow.
    full.intersect_update(read);
    EXPECT_EQ(full.len(), model.size());
  }
}

TEST(AliveBitSet, IntersectionKeepsDocumentsAliveInBoth) {
  const uint32_t a_deleted[] = {1, 5};
  const uint32_t b_deleted[] = {5, 90};
  auto both = intersect_alive_bitsets(AliveBitSet::from_deleted_docs(a_deleted, 100),
                                      AliveBitSet::from_deleted_docs(b_deleted, 100));
  // Ids 1, 5 and 90 are gone; 5 is deleted on both sides but counts once, so 100 - 3 = 97.
  EXPECT_EQ(both.num_alive_docs(), 97u);
  EXPECT_TRUE(both.is_deleted(90));
  EXPECT_TRUE(both.is_deleted(1));
  // A delete file may carry words past those its max value needs; they take no part.
  const Bytes longer = {64, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0};
  const uint32_t last[] = {63};
  auto mixed = intersect_alive_bitsets(AliveBitSet::open(heldbytes::HeldBytes(longer)).value(),
                                       AliveBitSet::from_deleted_docs(last, 64));
  // The opened file lacks id 0 and the other set lacks id 63, so 62 of 64 remain. The 0xFF in the
  // second word adds nothing.
  EXPECT_EQ(mixed.num_alive_docs(), 62u);
  EXPECT_EQ(mixed.bitset().num_words(), 1u);
}

TEST(AliveBitSet, TruncatedAndBitFlippedFilesOpenOrFailCleanly) {
  BitSet alive = BitSet::with_max_value_and_full(130);
  alive.remove(77);
  const Bytes body = serialized(alive);
  // Damaged bytes may be refused, but if they open, each query and the full iteration must stay
  // within bounds.
  auto check = [](const Bytes& damaged) {
    auto set = AliveBitSet::open(heldbytes::HeldBytes(damaged));
    if (!set) return;
    // Every id below max_value can be asked about without stopping the program.
    for (uint32_t doc = 0; doc < set->bitset().max_value(); ++doc) (void)set->is_alive(doc);
    collect(set->iter_alive());
  };
  // Tries each prefix, from no bytes at all to the undamaged file.
  for (size_t len = 0; len <= body.size(); ++len) check(Bytes(body.begin(), body.begin() + len));
  // The flips also reach the four header bytes: flipping bit 1 of the first one changes the max
  // value from 130 to 128.
  for (size_t bit = 0; bit < body.size() * 8; ++bit) {
    Bytes damaged = body;
    damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    check(damaged);
  }
}

TEST(BitSetDeathTest, PreconditionsStopTheProgram) {
  EXPECT_DEATH(intersect_alive_bitsets(AliveBitSet::from_deleted_docs({}, 100), AliveBitSet::from_deleted_docs({}, 101)),
               "assertion `left == right` failed");
  BitSet set = BitSet::with_max_value(64);
  // 64 is the first id outside the single word; 63 would still be accepted.
  EXPECT_DEATH(set.insert(64), "out of range");
  EXPECT_DEATH((void)set.first_non_empty_bucket(2), "out of range");
}

}  // namespace
}  // namespace teralith::common
