/*
 * Checks a Levenshtein automaton that reads keys byte by byte against a plain edit-distance table
 * over code points. A text and its parameters go to both sides: build makes the automaton and
 * accepts runs a key through it, while oracle computes the same answer directly. A hand-written
 * table first ties both to known results, and random words then compare them widely. Further tests
 * cover broken UTF-8, the number of nodes, and the automaton as a filter over a dictionary stream.
 */
#include "query/levenshtein_automaton.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "utf8/utf8.hpp"
#include "teralith_common/write.hpp"
#include "teralith_fst/builder.hpp"
#include "teralith_fst/stream.hpp"

namespace teralith::query {
namespace {

// Needs valid UTF-8, since the decoded length drives the loop; oracle checks a key before passing
// it here. Working on code points makes é one edit although it takes two bytes.
std::u32string chars_of(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto d = utf8::decode(s, i);
    out.push_back(d.code_point);
    i += d.length;
  }
  return out;
}

// Edit distance over code points; with `swaps`, the restricted Damerau form (optimal
// string alignment), where a swapped pair counts one and is not edited again.
size_t distance(const std::u32string& a, const std::u32string& b, bool swaps) {
  // Cell d[i][j] is the distance between the first i characters of a and the first j of b, so the
  // first column and row are pure deletions and insertions.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                          d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // For "hte" and "the" this holds at i = 2, j = 2 and sets the cell to d[0][0] + 1 = 1. The
      // final e matches, so the total is 1, against 2 without swaps.
      if (swaps && i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        // Reaching back over both characters at once leaves no room for an edit between them,
        // which is why "ca" to "abc" costs 3 and not 2.
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

struct Params {
  uint8_t distance;
  bool swaps;
  bool prefix;
};

bool oracle(std::string_view text, std::string_view key, Params p) {
  // Comes before the prefix check, so an invalid tail rejects a key even when its valid beginning
  // would match.
  if (!utf8::is_valid(key)) return false;
  const std::u32string t = chars_of(text), k = chars_of(key);
  if (!p.prefix) return distance(k, t, p.swaps) <= p.distance;
  // Tries each leading part of the key, from the empty one to the whole. "awiki" matches "wik" at
  // distance 1 through its prefix "awik".
  for (size_t len = 0; len <= k.size(); ++len) {
    if (distance(k.substr(0, len), t, p.swaps) <= p.distance) return true;
  }
  return false;
}

LevenshteinDfa build(std::string_view text, Params p) {
  const auto& builder = levenshtein_builder(p.distance, p.swaps);
  return p.prefix ? builder.build_prefix_dfa(text) : builder.build_dfa(text);
}

bool accepts(const LevenshteinDfa& dfa, std::string_view key) {
  auto s = dfa.start();
  for (unsigned char b : key) {
    s = dfa.accept(s, b);
    // Stopping early puts may_match under test as well: if it gave up too soon, a key that the
    // oracle accepts would be rejected here.
    if (!dfa.may_match(s)) return false;
  }
  return dfa.is_match(s);
}

TEST(LevenshteinAutomatonTest, Cases) {
  struct Case {
    std::string text;
    Params params;
    std::string key;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"hte", {1, true, false}, "the", true},
      {"hte", {1, false, false}, "the", false},
      {"hte", {2, false, false}, "the", true},
      {"wiki", {0, false, false}, "wiki", true},
      {"wiki", {0, false, false}, "wik", false},
      {"wiki", {0, false, false}, "wikis", false},
      {"wik", {0, false, true}, "wiki", true},
      {"wik", {0, false, true}, "wikis", true},
      {"wik", {0, false, true}, "wik", true},
      {"wik", {0, false, true}, "awiki", false},
      {"wik", {1, false, true}, "awiki", true},
      {"wiki", {1, false, false}, "wikis", true},
      {"wiki", {1, false, false}, "wikiss", false},
      {"café", {1, false, false}, "cafe", true},   // one character, two bytes
      {"café", {0, false, false}, "cafe", false},
      {"日本", {1, false, false}, "日本語", true},
      {"日本", {1, true, false}, "本日", true},
      {"ab", {2, false, false}, "", true},
      {"abc", {2, false, false}, "", false},
      {"", {0, false, false}, "", true},
      {"", {1, false, false}, "x", true},
      {"", {0, false, true}, "anything", true},
      {"abc", {1, false, false}, "ab\xff", false},  // not UTF-8
      {"abc", {1, false, true}, "abc\xff", false},  // not UTF-8, even past a match
      {"ca", {1, true, false}, "abc", false},      // restricted swaps: no edit inside a pair
  };
  for (const auto& c : cases) {
    const auto dfa = build(c.text, c.params);
    EXPECT_EQ(accepts(dfa, c.key), c.accepted)
        << c.text << " / " << c.key << " d=" << int(c.params.distance)
        << " swaps=" << c.params.swaps << " prefix=" << c.params.prefix;
    // The oracle has to meet the same hand-written answers, because the random test below trusts
    // it as the reference.
    EXPECT_EQ(oracle(c.text, c.key, c.params), c.accepted) << "oracle: " << c.text << " / " << c.key;
  }
}

// Characters of one, two, three and four bytes, some sharing their lead byte.
const std::vector<std::string> kAlphabet = {"a", "b", "c", "é", "è", "日", "本", "😀"};

// The length counts characters, not bytes, and may be 0, so empty texts and keys occur too.
std::string random_word(std::mt19937& rng, size_t max_len) {
  std::string out;
  const size_t len = std::uniform_int_distribution<size_t>(0, max_len)(rng);
  for (size_t i = 0; i < len; ++i) out += kAlphabet[rng() % kAlphabet.size()];
  return out;
}

// A few random edits of a word: likely near the distance boundary.
std::string mutate(std::mt19937& rng, const std::string& word) {
  // Editing code points and not bytes keeps the result valid UTF-8.
  std::u32string c = chars_of(word);
  const auto random_char = [&] { return chars_of(kAlphabet[rng() % kAlphabet.size()])[0]; };
  for (unsigned n = rng() % 4; n > 0; --n) {
    // Earlier erasures may have emptied the word, and a remainder by zero must be avoided.
    // Inserting at 0 still works then, and the other edits check for themselves.
    const size_t at = c.empty() ? 0 : rng() % c.size();
    switch (rng() % 4) {
      case 0: c.insert(c.begin() + static_cast<long>(at), random_char()); break;
      case 1: if (!c.empty()) c.erase(at, 1); break;
      case 2: if (!c.empty()) c[at] = random_char(); break;
      default: if (at + 1 < c.size()) std::swap(c[at], c[at + 1]); break;
    }
  }
  std::string out;
  for (char32_t cp : c) utf8::append(out, cp);
  // The letter x is not in the alphabet, so some keys hold a character that no generated text
  // contains.
  if (rng() % 8 == 0) out += "x";
  return out;
}

TEST(LevenshteinAutomatonTest, AgreesWithEditDistanceOnRandomWords) {
  // A fixed seed repeats the same words on each run of a build, so a failure can be reproduced.
  std::mt19937 rng(42);
  for (int round = 0; round < 300; ++round) {
    const std::string text = random_word(rng, 6);
    for (uint8_t d = 0; d <= 2; ++d) {
      for (bool swaps : {false, true}) {
        for (bool prefix : {false, true}) {
          const Params p{d, swaps, prefix};
          const auto dfa = build(text, p);
          for (int k = 0; k < 20; ++k) {
            // Odd rounds take unrelated words, which mostly lie far away, and even rounds take
            // edited copies, which crowd around the limit where accept and reject meet.
            const std::string key = k % 2 ? random_word(rng, 8) : mutate(rng, text);
            ASSERT_EQ(accepts(dfa, key), oracle(text, key, p))
                << "text " << text << " key " << key << " d=" << int(d) << " swaps=" << swaps
                << " prefix=" << prefix;
          }
        }
      }
    }
  }
}

TEST(LevenshteinAutomatonTest, TruncatedCharactersAreNotAccepted) {
  // Distance 2 would forgive both characters being wrong or missing, so the rejections below can
  // come only from the broken encoding.
  const auto dfa = build("日本", {2, true, false});
  EXPECT_TRUE(accepts(dfa, "日本"));
  const std::string whole = "日本";
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    // The characters take three bytes each, so cuts 1, 2, 4 and 5 fall inside one. Cut 3 leaves a
    // whole character, which is a legitimate match and is skipped.
    if (cut % 3 != 0) {
      EXPECT_FALSE(accepts(dfa, whole.substr(0, cut))) << cut;
    }
  }
  EXPECT_FALSE(accepts(dfa, "\x80"));
  // C0 80 is an overlong form that UTF-8 forbids. Read as a character, it would make a
  // two-character key within distance 2.
  EXPECT_FALSE(accepts(dfa, "a\xc0\x80"));
}

TEST(LevenshteinAutomatonTest, SizeStaysLinearInTheText) {
  const std::string text(200, 'a');
  const auto dfa = build(text + "bcdefghij", {2, true, false});
  // The text has 209 characters, so the bound allows roughly 95 nodes for each. Growth with the
  // square of the length would soon break it.
  EXPECT_LT(dfa.node_count(), 20'000u);
  // This key lacks the last two letters, which uses up the distance; the next one lacks three.
  EXPECT_TRUE(accepts(dfa, text + "bcdefgh"));
  EXPECT_FALSE(accepts(dfa, text + "bcdefg"));

  // Many distinct characters: each state looks only at the few near its positions.
  std::string cjk;
  for (char32_t c = 0x4E00; c < 0x4E00 + 2000; ++c) utf8::append(cjk, c);
  const auto wide = build(cjk, {2, true, true});
  EXPECT_LT(wide.node_count(), 2000u * 64);  // three-byte characters: inner nodes too
  // Offsets are bytes, so 3 drops one whole character and 9 drops three. The added x is a tail
  // that prefix matching ignores.
  EXPECT_TRUE(accepts(wide, cjk.substr(3) + "x"));  // one character deleted
  EXPECT_FALSE(accepts(wide, cjk.substr(9)));        // three deleted
}

// Keys must arrive in ascending byte order without duplicates, as an FST is built front to back.
// The bytes are complete only once finish has succeeded.
std::vector<uint8_t> build_fst(const std::vector<std::string>& keys) {
  std::vector<uint8_t> bytes;
  auto builder = fst::FstBuilder::create(std::make_unique<common::VecWriter>(bytes));
  EXPECT_TRUE(builder.has_value());
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_TRUE(builder->insert(keys[i], i).has_value());
  EXPECT_TRUE(builder->finish().has_value());
  return bytes;
}

TEST(LevenshteinAutomatonTest, StreamsTheMatchingTermsOfADictionary) {
  std::set<std::string> dictionary = {
      "the",  "then", "they", "hte",   "tea",  "wiki",   "wikis", "wik",  "awiki",
      "kiwi", "café", "cafe", "caffè", "日本", "日本語", "",      "t",    "teh"};
  std::mt19937 rng(7);
  while (dictionary.size() < 400) dictionary.insert(random_word(rng, 6));
  // The set yields unique keys in byte order, which both the builder and the comparison with the
  // stream's order depend on.
  const std::vector<std::string> keys(dictionary.begin(), dictionary.end());
  const std::vector<uint8_t> fst_bytes = build_fst(keys);

  for (const std::string text : {"the", "wik", "cafe", "日本", "", "ab😀"}) {
    for (const Params p : {Params{0, false, false}, Params{1, true, false}, Params{2, false, false},
                           Params{1, false, true}, Params{2, true, true}}) {
      // Opened again for each combination, because the stream takes the Fst over.
      auto fst = fst::Fst::open(fst_bytes);
      ASSERT_TRUE(fst.has_value());
      auto automaton = std::make_shared<const LevenshteinDfa>(build(text, p));
      auto stream = fst::FstStream::open(std::move(*fst), automaton, fst::Bound::unbounded(),
                                         fst::Bound::unbounded());
      ASSERT_TRUE(stream.has_value());
      std::vector<std::string> got;
      while (true) {
        auto item = stream->next();
        // Two layers are unpacked here: the outer one reports a failure, and an empty inner one
        // marks the end of the stream.
        ASSERT_TRUE(item.has_value());
        if (!*item) break;
        got.emplace_back((*item)->key.begin(), (*item)->key.end());
      }
      std::vector<std::string> want;
      // Filtering the sorted keys keeps their order, so the comparison checks the order of the
      // streamed terms as well as which ones match.
      std::ranges::copy_if(keys, std::back_inserter(want),
                           [&](const std::string& k) { return oracle(text, k, p); });
      EXPECT_EQ(got, want) << text << " d=" << int(p.distance) << " prefix=" << p.prefix;
    }
  }
}

}  // namespace
}  // namespace teralith::query
