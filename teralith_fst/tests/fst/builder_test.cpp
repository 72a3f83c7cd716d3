/*
 * Checks the builder by building FSTs in memory, opening the bytes again and reading them back
 * through get() and the node accessors. The smallest FSTs are compared byte by byte; others are
 * checked for how outputs are split, suffixes shared and node forms chosen, and random key sets
 * are looked up key by key. A writer with a byte budget stands in for a full disk. The random
 * tests use fixed seeds, so a failing run can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "support/fst_fixtures.hpp"
#include "teralith_fst/builder.hpp"
#include "teralith_fst/fst.hpp"

namespace teralith::fst {
namespace {

using testing::build;
using testing::Bytes;
using testing::bytes_of;
using testing::u64le;
using testing::open_fst;

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(FstBuilder, NoKeysGivesThe35ByteFst) {
  const Bytes bytes = build(std::vector<std::pair<Bytes, uint64_t>>{});
  // 16 leading bytes, a 3-byte root node, then the key count and the root address: 16 + 3 + 16 =
  // 35. A node's address is that of its state byte, which is its last byte, so the root at bytes
  // 16 to 18 has address 18.
  const Bytes expected = concat({u64le(2), u64le(0), Bytes{0, 0, 0}, u64le(0), u64le(18)});
  EXPECT_EQ(bytes, expected);
  Fst fst = open_fst(bytes);
  EXPECT_EQ(fst.len(), 0u);
  EXPECT_EQ(fst.get("").value(), std::nullopt);
  EXPECT_EQ(fst.get("a").value(), std::nullopt);
}

TEST(FstBuilder, OnlyTheEmptyKeyGivesThe32ByteFst) {
  const Bytes bytes = build({{Bytes{}, 0}});
  // A final node with neither transitions nor output takes no bytes at all and is addressed as 0,
  // which leaves 16 + 16 = 32 bytes.
  EXPECT_EQ(bytes, concat({u64le(2), u64le(0), u64le(1), u64le(0)}));
  Fst fst = open_fst(bytes);
  EXPECT_EQ(fst.get("").value(), std::optional<uint64_t>(0));
  EXPECT_EQ(fst.get("a").value(), std::nullopt);
}

TEST(FstBuilder, EmptyKeyWithAnOutputWritesAFinalGeneralRoot) {
  const Bytes bytes = build({{Bytes{}, 5}});
  // An output of 5 rules out address 0, so the root is written as four bytes at 16 to 19 and its
  // address is 19.
  EXPECT_EQ(bytes, concat({u64le(2), u64le(0), Bytes{0x05, 0x01, 0x00, 0x40}, u64le(1), u64le(19)}));
  EXPECT_EQ(open_fst(bytes).get("").value(), std::optional<uint64_t>(5));
}

TEST(FstBuilder, OrderViolationsAreRefusedAndLeaveTheBuilderUsable) {
  Bytes out;
  auto b = FstBuilder::create(std::make_unique<common::VecWriter>(out));
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->insert("b", 1));
  auto dup = b->insert("b", 2);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().display(), "Error inserting duplicate key: b.");
  // The refused duplicate must not count as an insert: the error for "a" still names b as the
  // previous key.
  auto order = b->insert("a", 3);
  ASSERT_FALSE(order);
  EXPECT_EQ(order.error().display(),
            "Error inserting out-of-order key: a. (Previous key was b.) Keys must be\n"
            "inserted in lexicographic order.");
  // These bytes are not valid UTF-8, so the messages below show the key as a list of numbers and
  // not as text.
  const Bytes bad = {0xFF, 0x00};
  ASSERT_TRUE(b->insert(bytes_of("c"), 4));
  // 0x61 is "a" again, now refused because it sorts before c.
  auto shown = b->insert(Bytes{0x61}, 0);
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error().raw()->kind(), raw::Error::Kind::OutOfOrder);
  ASSERT_TRUE(b->insert(bad, 5));
  auto bytes_shown = b->insert(bad, 6);
  ASSERT_FALSE(bytes_shown);
  EXPECT_EQ(bytes_shown.error().display(), "Error inserting duplicate key: [255, 0].");
  EXPECT_EQ(bytes_shown.error().debug(), "Fst(Error inserting duplicate key: [255, 0].)");
  ASSERT_TRUE(b->finish());
  Fst fst = open_fst(out);
  // Only the accepted keys b, c and {255, 0} are counted, not the refused inserts between them.
  EXPECT_EQ(fst.len(), 3u);
  EXPECT_EQ(fst.get("b").value(), std::optional<uint64_t>(1));
  EXPECT_EQ(fst.get("c").value(), std::optional<uint64_t>(4));
  EXPECT_EQ(fst.get(bad).value(), std::optional<uint64_t>(5));
}

TEST(FstBuilder, ProperPrefixComesFirst) {
  Bytes out;
  auto b = FstBuilder::create(std::make_unique<common::VecWriter>(out));
  ASSERT_TRUE(b->insert("ab", 0));
  ASSERT_TRUE(b->insert("abc", 0));
  Bytes out2;
  auto b2 = FstBuilder::create(std::make_unique<common::VecWriter>(out2));
  // "ab" equals the start of "abc", so only its shorter length puts it first. Inserting it second
  // must be reported as out of order, not as a duplicate.
  ASSERT_TRUE(b2->insert("abc", 0));
  EXPECT_EQ(b2->insert("ab", 0).error().raw()->kind(), raw::Error::Kind::OutOfOrder);
}

TEST(FstBuilder, OutputsAreSplitAlongSharedPrefixes) {
  Fst fst = open_fst(build({{"ab", 10}, {"ac", 4}}));
  EXPECT_EQ(fst.get("ab").value(), std::optional<uint64_t>(10));
  EXPECT_EQ(fst.get("ac").value(), std::optional<uint64_t>(4));
  // The shared transition a carries the smaller output, min(10, 4) = 4, and the rest moves down:
  // 10 - 4 = 6 on b and 4 - 4 = 0 on c. A lookup adds them up again, 4 + 6 for "ab" and 4 + 0 for
  // "ac".
  auto root = fst.root_node().value();
  ASSERT_EQ(root.len(), 1u);
  const FstTransition a = root.transition_at(0);
  EXPECT_EQ(a.inp, 'a');
  EXPECT_EQ(a.out, 4u);
  auto mid = fst.node_at(a.addr).value();
  ASSERT_EQ(mid.len(), 2u);
  EXPECT_EQ(mid.transition_at(0).inp, 'b');
  EXPECT_EQ(mid.transition_at(0).out, 6u);
  EXPECT_EQ(mid.transition_at(1).inp, 'c');
  EXPECT_EQ(mid.transition_at(1).out, 0u);
}

TEST(FstBuilder, EqualSuffixNodesAreSharedThroughTheRegistry) {
  Fst fst = open_fst(build({{"xa", 0}, {"ya", 0}}));
  auto root = fst.root_node().value();
  ASSERT_EQ(root.len(), 2u);
  // Equal addresses prove that the node reading the final "a" was written once and that x and y
  // both lead to it.
  EXPECT_EQ(root.transition_at(0).addr, root.transition_at(1).addr);
  EXPECT_EQ(fst.get("xa").value(), std::optional<uint64_t>(0));
  EXPECT_EQ(fst.get("ya").value(), std::optional<uint64_t>(0));
  EXPECT_EQ(fst.get("za").value(), std::nullopt);
}

// A large dictionary's registry moves to other memory part way through (see the
// builder); sharing must hold on both sides. Keys are thousands of random prefixes, the
// first half followed by one long suffix, the second half (met after the move) by
// another: each suffix is stored once, so the whole costs under two bytes per key more
// than the prefixes alone, where a suffix stored per key would cost one per letter.
TEST(FstBuilder, EqualSuffixNodesAreSharedInALargeDictionary) {
  const std::string first_suffix = "-the-first-shared-suffix";
  const std::string second_suffix = "-the-second-shared-suffix";
  std::mt19937_64 rng(99);
  // The set removes repeated prefixes and sorts the rest. As all of them are 6 letters long,
  // appending a suffix cannot change their order, so the keys can go to the builder as they come.
  std::set<std::string> prefixes;
  while (prefixes.size() < 4000) {
    std::string prefix(6, ' ');
    for (char& c : prefix) c = static_cast<char>('a' + rng() % 26);
    prefixes.insert(prefix);
  }
  std::vector<std::pair<Bytes, uint64_t>> alone;
  std::vector<std::pair<Bytes, uint64_t>> keys;
  for (const std::string& prefix : prefixes) {
    // alone.size() is the number of prefixes handled so far, so the first 2000 get the first
    // suffix and the other 2000 the second.
    const std::string& suffix = alone.size() < prefixes.size() / 2 ? first_suffix : second_suffix;
    alone.push_back({bytes_of(prefix), 0});
    keys.push_back({bytes_of(prefix + suffix), 0});
  }
  const Bytes with_suffixes = build(keys);
  // The allowance is 2 * 4000 = 8000 bytes. The suffixes have 24 and 25 letters, so storing them
  // per key at one byte a letter would add about 98000.
  EXPECT_LT(with_suffixes.size(), build(alone).size() + 2 * keys.size());
  Fst fst = open_fst(with_suffixes);
  EXPECT_EQ(fst.len(), keys.size());
  for (const auto& [key, value] : keys) ASSERT_EQ(fst.get(key).value(), std::optional<uint64_t>(value));
  // The last prefix belongs to the second half. Joining it to the first suffix must find nothing,
  // or sharing would have mixed up the two endings.
  EXPECT_EQ(fst.get(bytes_of(*prefixes.rbegin() + first_suffix)).value(), std::nullopt);
}

// One case of the test below: how many transitions the root has, whether it must carry an input
// index, and the expected count byte, left empty when the count fits into the state byte itself.
struct FanOut {
  size_t transitions;
  bool index;
  std::optional<uint8_t> count_byte;  // the byte below the state byte, when present
};

class FstBuilderFanOut : public ::testing::TestWithParam<FanOut> {};

TEST_P(FstBuilderFanOut, RootFormDependsOnTheNumberOfTransitions) {
  const FanOut c = GetParam();
  std::vector<std::pair<Bytes, uint64_t>> entries;
  // The keys are the single bytes 0 to n - 1, so the root gets exactly one transition per key.
  // Each output equals its byte, which exposes a lookup that picks the wrong transition.
  for (size_t i = 0; i < c.transitions; ++i) entries.push_back({Bytes{static_cast<uint8_t>(i)}, i});
  const Bytes bytes = build(entries);
  Fst fst = open_fst(bytes);
  auto root = fst.root_node().value();
  EXPECT_EQ(root.form(), FstNode::Form::General);
  EXPECT_EQ(root.len(), c.transitions);
  EXPECT_EQ(root.has_input_index(), c.index);
  const uint8_t state = bytes[fst.root_addr()];
  if (c.count_byte) {
    // Zero in the low six bits says that the count is in the byte below.
    EXPECT_EQ(state & 0x3F, 0);
    EXPECT_EQ(bytes[fst.root_addr() - 1], *c.count_byte);
  } else {
    EXPECT_EQ(state & 0x3F, c.transitions);
  }
  for (size_t i = 0; i < c.transitions; ++i) {
    ASSERT_EQ(fst.get(Bytes{static_cast<uint8_t>(i)}).value(), std::optional<uint64_t>(i)) << i;
  }
  // With 256 transitions the byte 255 is itself a key, so there is no absent byte to try.
  if (c.transitions < 256) {
    EXPECT_EQ(fst.get(Bytes{255}).value(), std::nullopt);
  }
}

// The values sit on both sides of each limit. The index starts above 32 transitions; 63 is the
// largest count that fits into six bits, so 64 needs the count byte; and 256 does not fit into a
// byte and is stored as 1.
INSTANTIATE_TEST_SUITE_P(Counts, FstBuilderFanOut,
                         ::testing::Values(FanOut{2, false, {}}, FanOut{32, false, {}}, FanOut{33, true, {}},
                                           FanOut{63, true, {}}, FanOut{64, true, 64}, FanOut{255, true, 255},
                                           FanOut{256, true, 1}));

TEST(FstBuilder, InputsOutsideTheCommonTableAreStoredExplicitly) {
  for (uint8_t in : {uint8_t{'Z'}, uint8_t{200}, uint8_t{'t'}}) {
    const Bytes bytes = build({{Bytes{in, 'q'}, 7}});
    Fst fst = open_fst(bytes);
    auto root = fst.root_node().value();
    EXPECT_EQ(root.form(), FstNode::Form::Single);
    const uint8_t state = bytes[fst.root_addr()];
    // Index 0 means that the input is not in the table: the six bits stay zero and the input
    // itself is stored below the state byte. Table indices run up to 63, the most that six bits
    // can hold.
    if (common_idx(in) == 0) {
      EXPECT_EQ(state & 0x3F, 0);
      EXPECT_EQ(bytes[fst.root_addr() - 1], in);
    } else {
      EXPECT_EQ(state & 0x3F, common_idx(in));
    }
    EXPECT_EQ(fst.get(Bytes{in, 'q'}).value(), std::optional<uint64_t>(7));
  }
  EXPECT_EQ(common_idx('t'), 1);
  EXPECT_EQ(common_idx('G'), 63);
  EXPECT_EQ(common_input(63), 'G');
}

TEST(FstBuilder, ChainsUseTheNextTargetForm) {
  const Bytes bytes = build({{"abcd", 0}});
  Fst fst = open_fst(bytes);
  auto node = fst.root_node().value();
  std::vector<FstNode::Form> forms;
  // The walk ends at the leaf, which has no transitions, so forms gets one entry per letter, from
  // a to d.
  while (!node.is_empty()) {
    forms.push_back(node.form());
    node = fst.node_at(node.transition_at(0).addr).value();
  }
  // The node before the leaf points at address 0 (single form); every other one at the
  // node written just before it.
  EXPECT_EQ(forms, (std::vector<FstNode::Form>{FstNode::Form::NextTarget, FstNode::Form::NextTarget,
                                               FstNode::Form::NextTarget, FstNode::Form::Single}));
  // The single-form node takes 3 bytes and the three next-target nodes one byte each, between the
  // 16 bytes at the start and the 16 at the end.
  EXPECT_EQ(bytes.size(), 16u + 3 + 3 + 16);
}

TEST(FstBuilder, RandomSortedKeySetsRoundTripThroughGet) {
  std::mt19937_64 rng(1234);
  for (int round = 0; round < 30; ++round) {
    std::set<Bytes> keys;
    const size_t n = 1 + rng() % (round < 10 ? 50 : 3000);
    // Four letters give many shared prefixes and suffixes, 40 a middling number, and 256 covers
    // every byte value, including bytes that are not valid UTF-8.
    const int alphabet = round % 3 == 0 ? 4 : (round % 3 == 1 ? 40 : 256);
    while (keys.size() < n) {
      // Lengths start at 0, so the empty key can occur too. Every fifth round allows up to 199
      // bytes and the others up to 11.
      Bytes k(rng() % (round % 5 == 0 ? 200 : 12));
      for (auto& b : k) b = static_cast<uint8_t>(rng() % alphabet + (alphabet == 256 ? 0 : 'a'));
      keys.insert(k);
    }
    std::vector<std::pair<Bytes, uint64_t>> entries;
    // About a third of the outputs are zero. The others are shifted right by 0 to 63 bits, so that
    // small and full 64-bit values both occur. The set hands out its keys in the order the builder
    // demands.
    for (const auto& k : keys) entries.push_back({k, rng() % 3 == 0 ? 0 : rng() >> (rng() % 64)});
    Fst fst = open_fst(build(entries));
    ASSERT_EQ(fst.len(), entries.size());
    for (const auto& [k, v] : entries) ASSERT_EQ(fst.get(k).value(), std::optional<uint64_t>(v));
    // Absent neighbours: each key with a byte appended or its last byte dropped.
    for (size_t i = 0; i < std::min<size_t>(entries.size(), 200); ++i) {
      Bytes longer = entries[i].first;
      // The 40-letter alphabet runs from 97 to 136 and so contains 0x7F (127), which means the
      // longer key may really be present and has to be looked up in the set first.
      longer.push_back(0x7F);
      if (!keys.contains(longer)) {
        ASSERT_EQ(fst.get(longer).value(), std::nullopt);
      }
      if (!entries[i].first.empty()) {
        // A key without its last byte is still a path in the FST, so get() must notice that the
        // path ends at a node that is not final.
        Bytes shorter(entries[i].first.begin(), entries[i].first.end() - 1);
        if (!keys.contains(shorter)) {
          ASSERT_EQ(fst.get(shorter).value(), std::nullopt);
        }
      }
    }
  }
}

// Accepts each write whole or refuses it whole. A refused write leaves the budget as it was, so a
// later, smaller one can still succeed.
class FailingWriter final : public common::Write {
 public:
  explicit FailingWriter(size_t budget) : budget_(budget) {}
  common::IoResult<size_t> write(std::span<const uint8_t> bytes) override {
    if (bytes.size() > budget_) return std::unexpected(common::IoError(common::IoErrorKind::Other, "disk full"));
    budget_ -= bytes.size();
    return bytes.size();
  }
  common::IoResult<void> flush() override { return {}; }

 private:
  size_t budget_;
};

TEST(FstBuilder, SinkFailuresComeBackAsIoErrors) {
  // Three bytes are too few even for the first 8-byte number, so create() itself must fail, before
  // any key is inserted.
  auto none = FstBuilder::create(std::make_unique<FailingWriter>(3));
  ASSERT_FALSE(none);
  ASSERT_NE(none.error().io(), nullptr);
  EXPECT_EQ(none.error().display(), "disk full");

  // 20 bytes cover the 16 leading ones, so create() succeeds with 4 bytes left for nodes.
  auto b = FstBuilder::create(std::make_unique<FailingWriter>(20));
  ASSERT_TRUE(b);
  bool failed = false;
  for (int i = 0; i < 50 && !failed; ++i) {
    auto r = b->insert(Bytes{static_cast<uint8_t>('a' + i % 26), static_cast<uint8_t>(i)}, 1000 + i);
    failed = !r;
  }
  if (!failed) failed = !b->finish();
  EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace teralith::fst
