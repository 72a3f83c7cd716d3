#include "utf8/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// One replacement character per maximal invalid subpart (the examples of the Unicode
// standard's chapter on conversion, plus the input on which two of our readers once
// disagreed).
TEST(Utf8Lossy, OneReplacementPerMaximalInvalidSubpart) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::string R = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"a\xE2\x82" "b", "a" + R + "b"},  // a cut-off three-byte sequence is one unit
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"\xC0\xAF", R + R},                 // C0 never starts a sequence
      {"\xE0\x80\xAF", R + R + R},         // over-long: E0 must be followed by A0..BF
      {"\xED\xA0\x80", R + R + R},         // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // past U+10FFFF
      {"\xF0\x9F\x98", R},                 // cut off by the end
      {"\xF0\x9F\x98" "a", R + "a"},
      {"\x80\xBF", R + R},                 // lone continuation bytes
      {"\xFF", R},
      {"", ""},
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8::to_lossy(c.bytes), c.text) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(utf8::is_valid(c.bytes), c.bytes == c.text) << ::testing::PrintToString(c.bytes);
    EXPECT_TRUE(utf8::is_valid(utf8::to_lossy(c.bytes)));
  }
}

TEST(Utf8Decode, GivesCodePointsAndTheLengthOfEachUnit) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xE2\x82" "b";
  struct Step {
    char32_t code_point;
    size_t length;
  };
  const Step expected[] = {{'a', 1}, {0xE9, 2}, {0x20AC, 3}, {0x1F600, 4}, {utf8::kInvalid, 2}, {'b', 1}};
  size_t at = 0;
  for (const Step& s : expected) {
    ASSERT_LT(at, text.size());
    const utf8::Decoded d = utf8::decode(text, at);
    EXPECT_EQ(d.code_point, s.code_point) << at;
    EXPECT_EQ(d.length, s.length) << at;
    at += d.length;
  }
  EXPECT_EQ(at, text.size());
  EXPECT_EQ(utf8::count_chars(text), 6u);
}

// What decoding must give, from the table of well-formed byte sequences in the Unicode
// standard (each lead byte with the range its second byte must lie in).
utf8::Decoded decoded_by_the_table(const std::string& s) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  if (b(0) < 0x80) return {b(0), 1};
  struct Row {
    unsigned char lead_lo, lead_hi;
    size_t length;
    unsigned char second_lo, second_hi;
  };
  const Row rows[] = {{0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
                      {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
                      {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F}};
  for (const Row& row : rows) {
    if (b(0) < row.lead_lo || b(0) > row.lead_hi) continue;
    char32_t cp = b(0) & (0x7F >> row.length);
    for (size_t k = 1; k < row.length; ++k) {
      if (k >= s.size()) return {utf8::kInvalid, k};
      const unsigned char lo = k == 1 ? row.second_lo : 0x80;
      const unsigned char hi = k == 1 ? row.second_hi : 0xBF;
      if (b(k) < lo || b(k) > hi) return {utf8::kInvalid, k};
      cp = cp << 6 | (b(k) & 0x3F);
    }
    return {cp, row.length};
  }
  return {utf8::kInvalid, 1};
}

// Every lead byte with every second byte, the third byte at the edges of the continuation
// range and beyond, cut off after one, two and three bytes and not cut off: the inline
// reading of the common characters and the full one agree with the table.
TEST(Utf8Decode, EveryLeadAndFollowingByteAsTheTableHasThem) {
  const unsigned char thirds[] = {0x00, 0x41, 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0xE4, 0xFF};
  for (unsigned lead = 0; lead < 0x100; ++lead) {
    for (unsigned second = 0; second < 0x100; ++second) {
      for (const unsigned char third : thirds) {
        const std::string full{static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third), '\x80', 'z'};
        for (size_t len = 1; len <= full.size(); ++len) {
          const std::string s = full.substr(0, len);
          const utf8::Decoded want = decoded_by_the_table(s);
          const utf8::Decoded got = utf8::decode(s, 0);
          ASSERT_EQ(got.code_point, want.code_point) << ::testing::PrintToString(s);
          ASSERT_EQ(got.length, want.length) << ::testing::PrintToString(s);
          // Checking the whole text, which takes a short way for the common characters.
          bool valid = true;
          for (size_t at = 0; at < s.size() && valid;) {
            const utf8::Decoded unit = decoded_by_the_table(s.substr(at));
            valid = unit.code_point != utf8::kInvalid;
            at += unit.length;
          }
          ASSERT_EQ(utf8::is_valid(s), valid) << ::testing::PrintToString(s);
          ASSERT_EQ(utf8::to_lossy(s) == s, valid) << ::testing::PrintToString(s);
          // At an offset too, so that the reading stays within the text it is given.
          const std::string shifted = "ab" + s;
          ASSERT_EQ(utf8::decode(shifted, 2).length, want.length) << ::testing::PrintToString(s);
        }
      }
    }
  }
}

// Long runs of ASCII are read 32 or eight bytes at a time: a bad or multi-byte unit at any
// place among them (inside a wide step, a narrow one, or the bytes left over) is still seen,
// and still counts as one character.
TEST(Utf8Scan, UnitsAmongLongAsciiRunsAreSeenAtEveryPlace) {
  struct Unit {
    std::string bytes;
    bool valid;
  };
  const Unit units[] = {{"\xE2\x82", false}, {"\xFF", false}, {"\x80", false}, {"\xC3\xA9", true},
                        {"\xF0\x9F\x98\x80", true}};
  for (const Unit& u : units) {
    for (size_t at = 0; at <= 75; ++at) {
      const std::string text = std::string(at, 'a') + u.bytes + std::string(75 - at, 'b');
      EXPECT_EQ(utf8::is_valid(text), u.valid) << at << " " << ::testing::PrintToString(u.bytes);
      EXPECT_EQ(utf8::count_chars(text), 76u) << at << " " << ::testing::PrintToString(u.bytes);
    }
  }
}

TEST(Utf8Encode, RoundTripsAtEveryLengthBoundary) {
  for (char32_t cp : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::string s;
    utf8::append(s, cp);
    uint8_t buffer[utf8::kMaxLength];
    ASSERT_EQ(utf8::encode(cp, buffer), s.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), s.size()), s);
    const utf8::Decoded d = utf8::decode(s, 0);
    EXPECT_EQ(d.code_point, cp);
    EXPECT_EQ(d.length, s.size());
  }
}

}  // namespace
