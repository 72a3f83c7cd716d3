/*
 * Tests reading keys back out of in-memory FSTs: range bounds, automaton filtering and the union
 * of several streams. A stream is drained one item at a time into a vector that is compared whole,
 * so a missing, extra, misplaced or wrongly valued entry fails the test. Tables fix the edge
 * cases, such as the empty key and bounds that fall between keys. Seeded random tests then compare
 * streams and unions with a std::map, whose iteration order is the order expected of them. The
 * union tests open one stream per FST, move them into a builder and read keys with their values
 * tagged by stream index.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>

#include "support/fst_fixtures.hpp"
#include "teralith_fst/stream.hpp"
#include "teralith_fst/union.hpp"

namespace teralith::fst {
namespace {

using testing::build;
using testing::Bytes;
using testing::bytes_of;
using testing::open_fst;

using Pairs = std::vector<std::pair<std::string, uint64_t>>;

// Drains a stream and copies each key into its own string. next() has two layers: an outer result
// without a value is an error, an inner empty one is the end.
Pairs collect(Streamer& s) {
  Pairs out;
  while (true) {
    auto item = s.next();
    EXPECT_TRUE(item.has_value());
    // EXPECT_TRUE records a failed step but does not leave the function, so this test has to catch
    // the error before the inner value is looked at.
    if (!item || !*item) break;
    out.emplace_back(std::string((*item)->key.begin(), (*item)->key.end()), (*item)->output);
  }
  // Exhausted streams stay exhausted.
  auto again = s.next();
  EXPECT_TRUE(again.has_value() && !*again);
  return out;
}

std::vector<std::string> keys_of(const Pairs& pairs) {
  std::vector<std::string> out;
  for (const auto& p : pairs) out.push_back(p.first);
  return out;
}

Bound inc(std::string_view k) { return Bound::included(bytes_of(k)); }
Bound exc(std::string_view k) { return Bound::excluded(bytes_of(k)); }

// Without an automaton the range alone decides which keys come back. The bounds are taken by value
// and moved on, so callers can pass the same Bound again.
std::vector<std::string> stream_keys(const Fst& fst, Bound lower, Bound upper,
                                     std::shared_ptr<const Automaton> aut = nullptr) {
  auto s = FstStream::open(fst, std::move(aut), std::move(lower), std::move(upper));
  EXPECT_TRUE(s.has_value());
  return keys_of(collect(*s));
}

using Keys = std::vector<std::string>;

struct BoundCase {
  const char* name;
  Bound lower;
  Bound upper;
  Keys expected;
};

// "bz" and "da" extend the keys "b" and "d", which separates comparing whole keys from comparing
// prefixes: excluding "b" below still yields "bz", and including "d" above still leaves out "da".
// Rows with absent bounds such as "bb" expect the stream to begin at the next greater key, here
// "bz".
TEST(FstStream, BoundsSelectTheKeysInRange) {
  Fst fst = open_fst(build({{"", 9}, {"a", 1}, {"b", 2}, {"bz", 3}, {"c", 4}, {"d", 5}, {"da", 6}}));
  const std::vector<BoundCase> cases = {
      {"unbounded", Bound::unbounded(), Bound::unbounded(), {"", "a", "b", "bz", "c", "d", "da"}},
      {"b inclusive to d exclusive", inc("b"), exc("d"), {"b", "bz", "c"}},
      {"b exclusive to d inclusive", exc("b"), inc("d"), {"bz", "c", "d"}},
      {"b exclusive alone", exc("b"), Bound::unbounded(), {"bz", "c", "d", "da"}},
      {"empty key excluded below", exc(""), Bound::unbounded(), {"a", "b", "bz", "c", "d", "da"}},
      {"empty key excluded above", Bound::unbounded(), exc(""), {}},
      {"empty key included above", Bound::unbounded(), inc(""), {""}},
      {"absent lower key", inc("bb"), Bound::unbounded(), {"bz", "c", "d", "da"}},
      {"absent lower key past a sibling", inc("bzz"), Bound::unbounded(), {"c", "d", "da"}},
      {"absent lower key, path breaks at once", inc("ca"), Bound::unbounded(), {"d", "da"}},
      {"lower beyond every key", inc("e"), Bound::unbounded(), {}},
      {"prefix upper inclusive", Bound::unbounded(), inc("d"), {"", "a", "b", "bz", "c", "d"}},
      {"lower above upper", inc("d"), inc("b"), {}},
      {"same key both inclusive", inc("bz"), inc("bz"), {"bz"}},
      {"same key exclusive", exc("bz"), inc("bz"), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stream_keys(fst, c.lower, c.upper), c.expected) << c.name;
  }
}

// Keys that share a prefix carry different values, and "b" with value 0 is itself a prefix of
// "bcd" with 77, so a value left over from a neighbouring path or from a shorter key would show up
// here.
TEST(FstStream, OutputsAreTheKeysValues) {
  Fst fst = open_fst(build({{"ab", 10}, {"ac", 4}, {"b", 0}, {"bcd", 77}}));
  auto s = FstStream::open(fst);
  ASSERT_TRUE(s);
  EXPECT_EQ(collect(*s), (Pairs{{"ab", 10}, {"ac", 4}, {"b", 0}, {"bcd", 77}}));
}

// The second key extends the first by one byte, so the 300-byte key must be reported as a key of
// its own before the stream goes deeper.
TEST(FstStream, KeysLongerThanTheInitialBufferComeBackWhole) {
  const std::string long_key(300, 'q');
  Fst fst = open_fst(build({{long_key, 1}, {long_key + "r", 2}}));
  auto s = FstStream::open(fst);
  EXPECT_EQ(collect(*s), (Pairs{{long_key, 1}, {long_key + "r", 2}}));
}

// Accepts keys that start with a given prefix; may_match prunes every other branch.
class PrefixAutomaton final : public Automaton {
 public:
  // The state is the number of prefix bytes matched so far and stops growing at the prefix length.
  // With "ab", the bytes of "abc" lead through 0, 1, 2 and 2, while a first byte "b" leads to
  // kDead.
  explicit PrefixAutomaton(std::string prefix) : prefix_(std::move(prefix)) {}
  // All bits set, so it cannot be mistaken for a count of matched bytes. It also compares as at
  // least the prefix length, which is why is_match and accept rule it out first.
  static constexpr State kDead = ~State{0};
  State start() const override { return 0; }
  bool is_match(State s) const override { return s != kDead && s >= prefix_.size(); }
  bool may_match(State s) const override { return s != kDead; }
  State accept(State s, uint8_t b) const override {
    if (s == kDead) return kDead;
    if (s >= prefix_.size()) return s;
    return static_cast<uint8_t>(prefix_[s]) == b ? s + 1 : kDead;
  }
  mutable size_t visits = 0;

 private:
  std::string prefix_;
};

// Prefix "ab" drops the empty key because state 0 is below length 2; an empty prefix accepts it in
// the start state. The last case needs bound and automaton together: the bound removes "" and
// "ab", the automaton "abc".
TEST(FstStream, AutomatonFiltersKeysAndTheEmptyKey) {
  Fst fst = open_fst(build({{"", 1}, {"ab", 2}, {"abc", 3}, {"b", 4}, {"ba", 5}}));
  EXPECT_EQ(stream_keys(fst, Bound::unbounded(), Bound::unbounded(), std::make_shared<PrefixAutomaton>("ab")),
            (Keys{"ab", "abc"}));
  EXPECT_EQ(stream_keys(fst, Bound::unbounded(), Bound::unbounded(), std::make_shared<PrefixAutomaton>("")),
            (Keys{"", "ab", "abc", "b", "ba"}));
  EXPECT_EQ(stream_keys(fst, inc("abc"), Bound::unbounded(), std::make_shared<PrefixAutomaton>("b")),
            (Keys{"b", "ba"}));
}

TEST(FstStream, RandomRangesAgreeWithAnOrderedModel) {
  std::mt19937_64 rng(99);
  for (int round = 0; round < 40; ++round) {
    std::map<std::string, uint64_t> model;
    const size_t n = rng() % 300;
    // Repeated keys do not enlarge the map, so the loop runs until n distinct ones exist. It ends
    // because up to five letters out of four give 1365 possible keys, and n is at most 299.
    while (model.size() < n) {
      std::string k(rng() % 6, 'a');
      for (auto& c : k) c = static_cast<char>('a' + rng() % 4);
      model[k] = rng() % 1000;
    }
    Fst fst = open_fst(build(model));
    for (int q = 0; q < 30; ++q) {
      // Returns the bound with its key text, which the model needs for its own comparisons. Bounds
      // draw from a to e while keys stop at d, so some bounds name absent keys or lie past a whole
      // branch.
      auto random_bound = [&]() {
        std::string k(rng() % 5, 'a');
        for (auto& c : k) c = static_cast<char>('a' + rng() % 5);
        switch (rng() % 3) {
          case 0: return std::make_pair(Bound::unbounded(), k);
          case 1: return std::make_pair(inc(k), k);
          default: return std::make_pair(exc(k), k);
        }
      };
      auto [lower, lk] = random_bound();
      auto [upper, uk] = random_bound();
      Pairs expected;
      for (const auto& [k, v] : model) {
        if (lower.kind() == Bound::Kind::Included && k < lk) continue;
        if (lower.kind() == Bound::Kind::Excluded && k <= lk) continue;
        if (upper.kind() == Bound::Kind::Included && k > uk) continue;
        if (upper.kind() == Bound::Kind::Excluded && k >= uk) continue;
        expected.emplace_back(k, v);
      }
      auto s = FstStream::open(fst, nullptr, lower, upper);
      ASSERT_TRUE(s);
      ASSERT_EQ(collect(*s), expected) << "round " << round << " query " << q;
    }
  }
}

// Copies key and values out before the next call to next(), so the result does not depend on the
// union's current item.
std::vector<std::pair<std::string, std::vector<IndexedValue>>> collect_union(Union& u) {
  std::vector<std::pair<std::string, std::vector<IndexedValue>>> out;
  while (true) {
    auto item = u.next();
    EXPECT_TRUE(item.has_value());
    if (!item || !*item) break;
    out.emplace_back(std::string((*item)->key.begin(), (*item)->key.end()),
                     std::vector<IndexedValue>((*item)->values.begin(), (*item)->values.end()));
  }
  return out;
}

// A value's index is the position at which its stream was pushed, but the values of a key are
// sorted by value: "k" gives 3 from stream 1 before 7 from stream 0.
TEST(Union, EqualKeysGatherTheirOutputsInIncreasingOrder) {
  Fst f0 = open_fst(build({{"k", 7}, {"m", 1}}));
  Fst f1 = open_fst(build({{"k", 3}, {"z", 2}}));
  Fst f2 = open_fst(build({{"l", 5}, {"m", 0}}));
  UnionBuilder b;
  for (const Fst* f : {&f0, &f1, &f2}) b.push(FstStream::open(*f).value());
  auto u = std::move(b).build();
  ASSERT_TRUE(u);
  const auto got = collect_union(*u);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].first, "k");
  EXPECT_EQ(got[0].second, (std::vector<IndexedValue>{{1, 3}, {0, 7}}));
  EXPECT_EQ(got[1].first, "l");
  EXPECT_EQ(got[1].second, (std::vector<IndexedValue>{{2, 5}}));
  EXPECT_EQ(got[2].first, "m");
  EXPECT_EQ(got[2].second, (std::vector<IndexedValue>{{2, 0}, {0, 1}}));
  EXPECT_EQ(got[3].first, "z");
}

TEST(Union, NoStreamsOrOnlyEmptyStreamsYieldNothing) {
  auto none = UnionBuilder().build();
  ASSERT_TRUE(none);
  EXPECT_TRUE(collect_union(*none).empty());
  Fst empty = open_fst(build(std::vector<std::pair<Bytes, uint64_t>>{}));
  UnionBuilder b;
  b.push(FstStream::open(empty).value());
  b.push(FstStream::open(empty).value());
  auto u = std::move(b).build();
  EXPECT_TRUE(collect_union(*u).empty());
}

TEST(Union, RandomStreamsMergeLikeAModel) {
  std::mt19937_64 rng(5);
  std::vector<Fst> fsts;
  std::map<std::string, std::vector<IndexedValue>> model;
  for (size_t i = 0; i < 5; ++i) {
    std::map<std::string, uint64_t> keys;
    for (int k = 0; k < 200; ++k) keys["t" + std::to_string(rng() % 400)] = rng() % 50;
    // Streams are visited in index order, so each model list ends up sorted by index. Values stay
    // below 50, which makes ties between streams likely.
    for (const auto& [k, v] : keys) model[k].push_back({i, v});
    fsts.push_back(open_fst(build(keys)));
  }
  UnionBuilder b;
  for (const auto& f : fsts) b.push(FstStream::open(f).value());
  auto u = std::move(b).build();
  auto got = collect_union(*u);
  ASSERT_EQ(got.size(), model.size());
  size_t i = 0;
  for (auto& [k, values] : model) {
    ASSERT_EQ(got[i].first, k);
    auto g = got[i].second;
    // Must run before the sort below, which destroys the order being checked. Ties are allowed in
    // any order, hence the comparison with the model after sorting by index.
    for (size_t j = 1; j < g.size(); ++j) ASSERT_LE(g[j - 1].value, g[j].value);
    auto by_stream = [](const IndexedValue& a, const IndexedValue& b) { return a.index < b.index; };
    std::sort(g.begin(), g.end(), by_stream);
    ASSERT_EQ(g, values) << k;
    ++i;
  }
}

}  // namespace
}  // namespace teralith::fst
