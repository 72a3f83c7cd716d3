#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "teralith_stacker/murmurhash2.hpp"
#include "teralith_stacker/arena_hashmap.hpp"
#include "teralith_stacker/shared_arena_hashmap.hpp"

namespace teralith::stacker {
namespace {

std::span<const uint8_t> bytes_of(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

std::string text_of(std::span<const uint8_t> b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// A value update that counts how often a key was looked up.
uint32_t count_up(std::optional<uint32_t> v) { return v ? *v + 1 : 1; }

TEST(MurmurHash2, KnownValues) {
  // Values of 32-bit MurmurHash2 with seed 0x9747b28c (the first six published ones).
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"21", -973932308},
      {"foobar", -790332482},
      {"a-little-bit-long-string", -985981536},
      {"a-little-bit-longer-string", -1486304829},
      {"lkjh234lh9fiuh90y23oiuhsafujhadof229phr9h19h89h8", -58897971},
      {"abc", 479470107},
      // Every length of tail, with keys shorter and longer than a word.
      {"", 275646681},
      {"a", -1563381124},
      {"ab", 316155434},
      {"abcd", -1323649548},
      {"abcde", 461995741},
      {"abcdef", 1870650108},
      {"abcdefg", -346467175},
      {"abcdefgh", -955427363},
      {"abcdefghi", -619679810},
  };
  for (const auto& [key, hash] : cases) {
    EXPECT_EQ(static_cast<int32_t>(murmurhash2(bytes_of(key), 0x9747b28c)), hash) << key;
  }
}

TEST(SharedArenaHashMap, GrowsBeforeTheLookupThatFindsItHalfFull) {
  MemoryArena arena;
  SharedArenaHashMap map;
  EXPECT_EQ(map.table_len(), 4u);
  map.arena_map_lookup<uint32_t>(bytes_of("a"), arena, count_up);
  map.arena_map_lookup<uint32_t>(bytes_of("b"), arena, count_up);
  EXPECT_EQ(map.table_len(), 4u);
  // Even a key already present grows the table first.
  EXPECT_EQ(map.arena_map_lookup<uint32_t>(bytes_of("a"), arena, count_up), 2u);
  EXPECT_EQ(map.table_len(), 8u);
  map.arena_map_lookup<uint32_t>(bytes_of("c"), arena, count_up);
  map.arena_map_lookup<uint32_t>(bytes_of("d"), arena, count_up);
  EXPECT_EQ(map.table_len(), 8u);
  EXPECT_EQ(map.len(), 4u);
  map.arena_map_lookup<uint32_t>(bytes_of("a"), arena, count_up);
  EXPECT_EQ(map.table_len(), 16u);
  EXPECT_EQ(map.mem_usage(), 16u * 8);
  EXPECT_EQ(map.arena_map_lookup<uint32_t>(bytes_of("a"), arena, count_up), 4u);
  EXPECT_EQ(map.arena_map_lookup<uint32_t>(bytes_of("d"), arena, count_up), 2u);
}

TEST(ArenaHashMap, WithCapacityTakesTheLargestPowerOfTwoNotAbove) {
  for (const auto& [n, len] : std::vector<std::pair<size_t, size_t>>{{1, 1}, {2, 2}, {1000, 512}, {1024, 1024}, {1025, 1024}}) {
    const ArenaHashMap map = ArenaHashMap::with_capacity(n);
    EXPECT_EQ(map.table_len(), len) << n;
    EXPECT_TRUE(map.is_empty());
    EXPECT_EQ(map.arena().num_pages(), 1u);
  }
  // A one-slot table takes one key, then grows to 8.
  ArenaHashMap one = ArenaHashMap::with_capacity(1);
  one.arena_map_lookup<uint32_t>(bytes_of("x"), count_up);
  EXPECT_EQ(one.table_len(), 1u);
  one.arena_map_lookup<uint32_t>(bytes_of("y"), count_up);
  EXPECT_EQ(one.table_len(), 8u);
}

TEST(ArenaHashMapDeathTest, ZeroCapacityStops) {
  EXPECT_DEATH(ArenaHashMap::with_capacity(0), "assertion failed: n > 0");
}

TEST(ArenaHashMap, ExistingKeyUpdatesItsValueInPlace) {
  ArenaHashMap map;
  map.arena_map_lookup<uint64_t>(bytes_of("key"), [](std::optional<uint64_t> v) {
    EXPECT_FALSE(v);
    return uint64_t{41};
  });
  const uint64_t got = map.arena_map_lookup<uint64_t>(bytes_of("key"), [](std::optional<uint64_t> v) {
    EXPECT_EQ(v, std::optional<uint64_t>(41));
    return uint64_t{0x0102030405060708};
  });
  EXPECT_EQ(got, 0x0102030405060708u);
  EXPECT_EQ(map.len(), 1u);

  auto it = map.iter();
  const auto entry = it.next();
  ASSERT_TRUE(entry);
  EXPECT_EQ(text_of(entry->first), "key");
  // The entry: u16 key length, the key, then the value, unaligned.
  const Addr value_addr = entry->second;
  const Addr entry_addr(value_addr.as_u32() - 2 - 3);
  EXPECT_EQ(map.arena().read<uint16_t>(entry_addr), 3u);
  EXPECT_EQ(text_of(map.arena().slice(entry_addr.offset(2), 3)), "key");
  EXPECT_EQ(map.arena().read<uint64_t>(value_addr), 0x0102030405060708u);
  EXPECT_FALSE(it.next());
}

TEST(ArenaHashMap, EmptyKeyIsTwoZeroBytesThenTheValue) {
  ArenaHashMap map;
  map.arena_map_lookup<uint32_t>({}, [](std::optional<uint32_t>) { return uint32_t{0xAABBCCDD}; });
  auto it = map.iter();
  const auto entry = it.next();
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->first.empty());
  EXPECT_EQ(entry->second, Addr(2));
  const auto stored = map.arena().slice(Addr(0), 6);
  EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.end()), (std::vector<uint8_t>{0, 0, 0xDD, 0xCC, 0xBB, 0xAA}));
}

TEST(ArenaHashMap, KeysAreCutTo65535Bytes) {
  ArenaHashMap map;
  std::string a(70000, 'k');
  std::string b = a;
  b[65535] = 'z';
  b.resize(65540);
  map.arena_map_lookup<uint32_t>(bytes_of(a), count_up);
  EXPECT_EQ(map.arena_map_lookup<uint32_t>(bytes_of(b), count_up), 2u);
  EXPECT_EQ(map.len(), 1u);
  auto it = map.iter();
  EXPECT_EQ(it.next()->first.size(), 65535u);
  // One byte shorter is another key.
  map.arena_map_lookup<uint32_t>(bytes_of(std::string_view(a).substr(0, 65534)), count_up);
  EXPECT_EQ(map.len(), 2u);
}

TEST(ArenaHashMap, IterationIsInTableOrder) {
  ArenaHashMap map;
  std::vector<std::string> inserted;
  for (int i = 0; i < 50; ++i) {
    inserted.push_back("term" + std::to_string(i));
    map.arena_map_lookup<uint32_t>(bytes_of(inserted.back()), count_up);
  }
  std::vector<std::string> iterated;
  auto it = map.iter();
  while (auto e = it.next()) iterated.push_back(text_of(e->first));
  EXPECT_NE(iterated, inserted);
  EXPECT_EQ(std::multiset<std::string>(iterated.begin(), iterated.end()),
            std::multiset<std::string>(inserted.begin(), inserted.end()));
}

// Two maps sharing one arena, checked against std::map: every key's count, the number of
// keys, and iteration giving each key once with its value's address.
TEST(SharedArenaHashMap, TwoMapsInOneArenaMatchAModel) {
  MemoryArena arena;
  SharedArenaHashMap maps[2];
  std::map<std::string, uint32_t> models[2];
  std::mt19937 rng(42);
  for (int i = 0; i < 30000; ++i) {
    const int which = static_cast<int>(rng() % 2);
    std::string key(rng() % 12, '\0');
    for (char& c : key) c = static_cast<char>('a' + rng() % 4);  // many repeats, some empty keys
    const uint32_t got = maps[which].arena_map_lookup<uint32_t>(bytes_of(key), arena, count_up);
    ASSERT_EQ(got, ++models[which][key]);
  }
  for (int which = 0; which < 2; ++which) {
    EXPECT_EQ(maps[which].len(), models[which].size());
    EXPECT_LE(2 * maps[which].len(), maps[which].table_len());
    std::map<std::string, uint32_t> seen;
    auto it = maps[which].iter(arena);
    while (auto e = it.next()) {
      EXPECT_TRUE(seen.emplace(text_of(e->first), arena.read<uint32_t>(e->second)).second);
    }
    EXPECT_EQ(seen, models[which]);
  }
}

}  // namespace
}  // namespace teralith::stacker

namespace teralith::stacker {
namespace {

// A table sized for a whole segment is filled a part at a time: every key stays findable
// with its value while more of it comes into use, its size and memory figure stay those
// it was created with, and it doubles only once half of all its slots are taken.
TEST(ArenaHashMap, LargeTableKeepsEveryKeyAsItFills) {
  constexpr size_t kSlots = 4 * SharedArenaHashMap::kFirstActiveSlots;
  ArenaHashMap map = ArenaHashMap::with_capacity(kSlots);
  auto key = [](size_t i) { return "term" + std::to_string(i); };
  for (size_t i = 0; i < kSlots / 2; ++i) map.arena_map_lookup<uint32_t>(bytes_of(key(i)), count_up);
  EXPECT_EQ(map.table_len(), kSlots);
  EXPECT_EQ(map.mem_usage(), kSlots * 8);
  for (size_t i = 0; i < kSlots / 2; i += 7) {
    EXPECT_EQ(map.arena_map_lookup<uint32_t>(bytes_of(key(i)), count_up), 2u) << i;
  }
  EXPECT_EQ(map.table_len(), 2 * kSlots);
  EXPECT_EQ(map.len(), kSlots / 2);
  std::set<std::string> seen;
  for (auto it = map.iter(); auto entry = it.next();) seen.insert(text_of(entry->first));
  EXPECT_EQ(seen.size(), kSlots / 2);
}

TEST(ArenaHashMap, FindOrInsertGivesTheValueToUpdateInPlace) {
  ArenaHashMap map;
  const auto first = map.find_or_insert(bytes_of("k"), uint32_t{7});
  EXPECT_TRUE(first.inserted);
  EXPECT_EQ(map.arena().read<uint32_t>(first.value_addr), 7u);
  map.arena().write<uint32_t>(first.value_addr, 9);
  const auto again = map.find_or_insert(bytes_of("k"), uint32_t{7});
  EXPECT_FALSE(again.inserted);
  EXPECT_EQ(again.value_addr, first.value_addr);
  EXPECT_EQ(map.arena_map_lookup<uint32_t>(bytes_of("k"), count_up), 10u);
  EXPECT_EQ(map.len(), 1u);
}

}  // namespace
}  // namespace teralith::stacker
