#include <gtest/gtest.h>

#include <random>

#include "support/fst_fixtures.hpp"
#include "teralith_fst/fst.hpp"
#include "teralith_fst/stream.hpp"

namespace teralith::fst {
namespace {

using testing::build;
using testing::Bytes;
using testing::bytes_of;
using testing::u64le;

TEST(FstOpen, RefusesShortBuffersUnknownVersionsAndMisplacedRoots) {
  auto short_one = Fst::open(Bytes(31, 0));
  ASSERT_FALSE(short_one);
  EXPECT_EQ(short_one.error().raw()->kind(), raw::Error::Kind::Format);
  EXPECT_EQ(short_one.error().display(),
            "Error opening FST: An unknown error occurred. This usually means you're trying\n"
            "to read data that isn't actually an encoded FST.");

  for (uint64_t version : {uint64_t{0}, uint64_t{3}}) {
    Bytes b = build({{"a", 1}});
    const Bytes v = u64le(version);
    std::copy(v.begin(), v.end(), b.begin());
    auto r = Fst::open(b);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().raw()->kind(), raw::Error::Kind::Version);
    EXPECT_EQ(r.error().raw()->expected_version(), 2u);
    EXPECT_EQ(r.error().raw()->got_version(), version);
    EXPECT_TRUE(r.error().display().starts_with("Error opening FST: expected API version 2, got API version " +
                                                std::to_string(version) + ".\n"));
  }

  Bytes rootless = build({{"a", 1}});
  const Bytes zero = u64le(0);
  std::copy(zero.begin(), zero.end(), rootless.end() - 8);
  auto r = Fst::open(rootless);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().raw()->kind(), raw::Error::Kind::Format);
}

TEST(FstOpen, VersionOneReadsLargeNodesWithoutAnIndex) {
  // A version-1 root with 40 transitions has no input index: build it by hand from a
  // version-2 FST by dropping the 256-byte index and patching the version and addresses.
  std::vector<std::pair<Bytes, uint64_t>> entries;
  for (uint8_t i = 0; i < 40; ++i) entries.push_back({Bytes{static_cast<uint8_t>('0' + i)}, i});
  const Bytes v2 = build(entries);
  auto fst2 = Fst::open(v2).value();
  const uint64_t root = fst2.root_addr();
  auto node = fst2.root_node().value();
  ASSERT_TRUE(node.has_input_index());
  // Root layout from the top: state, count byte? (40 < 64: no), width byte, index.
  const size_t index_high = root - 2;  // highest index byte
  Bytes v1(v2.begin(), v2.begin() + static_cast<long>(index_high - 255));
  v1.insert(v1.end(), v2.begin() + static_cast<long>(index_high + 1), v2.begin() + static_cast<long>(root + 1));
  const Bytes ver = u64le(1);
  std::copy(ver.begin(), ver.end(), v1.begin());
  const Bytes len = u64le(40);
  v1.insert(v1.end(), len.begin(), len.end());
  const Bytes addr = u64le(root - 256);
  v1.insert(v1.end(), addr.begin(), addr.end());
  // Transition deltas count from the node's lowest byte, which did not move.
  auto fst1 = Fst::open(v1);
  ASSERT_TRUE(fst1);
  EXPECT_FALSE(fst1->root_node()->has_input_index());
  for (uint8_t i = 0; i < 40; ++i) {
    EXPECT_EQ(fst1->get(Bytes{static_cast<uint8_t>('0' + i)}).value(), std::optional<uint64_t>(i));
  }
}

TEST(FstGet, PrefixesAndContinuationsOfKeysAreAbsent) {
  Fst fst = testing::open_fst(build({{"abc", 1}, {"abd", 2}}));
  EXPECT_EQ(fst.get("ab").value(), std::nullopt);
  EXPECT_EQ(fst.get("abcd").value(), std::nullopt);
  EXPECT_EQ(fst.get("").value(), std::nullopt);
  EXPECT_EQ(fst.empty_final_output().value(), std::nullopt);
}

// Every single-byte change and every truncation of a valid FST either opens and answers
// (rightly or wrongly) or reports an error, and never reads outside the buffer; the
// sanitizer builds turn any stray read into a failure.
TEST(FstDamage, FlippedAndTruncatedBytesNeverEscapeTheBuffer) {
  std::map<std::string, uint64_t> keys;
  std::mt19937 rng(3);
  for (int i = 0; i < 60; ++i) keys["k" + std::to_string(rng() % 1000) + (i % 7 == 0 ? std::string(40, 'x') : "")] = rng();
  for (int i = 0; i < 40; ++i) keys[std::string(1, static_cast<char>(i + 1))] = i;
  const Bytes good = build(keys);
  auto exercise = [&](const Bytes& bytes) {
    auto fst = Fst::open(bytes);
    if (!fst) return;
    for (const auto& [k, v] : keys) (void)fst->get(k);
    auto s = FstStream::open(*fst);
    if (!s) return;
    for (int i = 0; i < 10000; ++i) {
      auto item = s->next();
      if (!item || !*item) break;
    }
  };
  for (size_t len = 0; len < good.size(); len += 7) exercise(Bytes(good.begin(), good.begin() + static_cast<long>(len)));
  for (size_t at = 0; at < good.size(); ++at) {
    Bytes bad = good;
    bad[at] ^= static_cast<uint8_t>(1u << (at % 8));
    exercise(bad);
    bad[at] = 0xFF;
    exercise(bad);
  }
}

}  // namespace
}  // namespace teralith::fst
