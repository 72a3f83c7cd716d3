// Trimming white space and cutting text to a size, on text with malformed UTF-8 at its ends.
#include "base/unicode_text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace fw::unicode {
namespace {

// The plain forward reading: every character decoded from the start.
std::string_view trimmed_forward(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t next = begin;
    if (!is_white_space(next_code_point(text, next))) break;
    begin = next;
  }
  size_t end = begin;
  for (size_t i = begin; i < text.size();) {
    if (!is_white_space(next_code_point(text, i))) end = i;
  }
  return text.substr(begin, end - begin);
}

TEST(TrimWhiteSpace, EndsAreFoundAsAReadingFromTheStartFindsThem) {
  // White space of one, two and three bytes, their pieces, and bytes that are no character.
  const std::vector<std::string> pieces = {" ", "\t", "\n", "x", "\xC2\xA0", "\xC2\x85", "\xE3\x80\x80",
                                           "\xE2\x80\x8A", "\xE1\x9A\x80", "\x80", "\xA0", "\xC2", "\xE2\x80",
                                           "\xF0\x9F\x98\x80", "\xF0", "\xE9\x87\x8E"};
  for (const char* text : {"", "  ", " a ", "\xE3\x80\x80\xE4\xB8\xAD\xC2\xA0", "a\xE2\x80\xE2\x80\x80"})
    EXPECT_EQ(trim_white_space(text), trimmed_forward(text)) << ::testing::PrintToString(std::string(text));
  std::mt19937 random(5);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (size_t n = random() % 8; n > 0; --n) text += pieces[random() % pieces.size()];
    ASSERT_EQ(trim_white_space(text), trimmed_forward(text)) << ::testing::PrintToString(text);
  }
}

TEST(Cut, KeepsWholeCharactersWithinBothLimits) {
  struct Case {
    std::string text;
    size_t max_chars, max_bytes;
    std::string kept;
  };
  const Case cases[] = {
      {"abc", 3, 3, "abc"},
      {"abc", 2, 10, "ab"},
      {"中文", 10, 5, "中"},
      {"中文", 1, 10, "中"},
      {"a\xFF" "b", 2, 10, "a\xFF"},
      {"", 0, 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cut(c.text, c.max_chars, c.max_bytes), c.kept) << c.text;
}

}  // namespace
}  // namespace fw::unicode
