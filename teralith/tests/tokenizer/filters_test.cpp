#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <random>
#include <string>
#include <vector>

#include "support/tokens.hpp"
#include "teralith/tokenizer/lower_caser.hpp"
#include "teralith/tokenizer/remove_long.hpp"
#include "teralith/tokenizer/simple_tokenizer.hpp"
#include "teralith/tokenizer/stemmer.hpp"
#include "teralith/tokenizer/text_analyzer.hpp"
#include "teralith/tokenizer/whitespace_tokenizer.hpp"

namespace teralith {
namespace {

using testing::collect;
using testing::texts;
using testing::tok;

TEST(RemoveLongFilter, DropsTokensOfTheLimitOrMoreAndKeepsPositionGaps) {
  auto analyzer = TextAnalyzer::builder(SimpleTokenizer{}).filter(RemoveLongFilter::limit(40)).build();
  const std::string long40(40, 'x');
  const std::string long39(39, 'y');
  EXPECT_EQ(collect(analyzer.token_stream("aaa " + long40 + " bbb " + long39)),
            (std::vector<Token>{tok("aaa", 0, 3, 0), tok("bbb", 45, 48, 2), tok(long39, 49, 88, 3)}));
}

TEST(RemoveLongFilter, CountsBytesNotCharacters) {
  // 14 three-byte characters are 42 bytes.
  std::string cjk;
  for (int i = 0; i < 14; ++i) cjk += "\xE4\xB8\xAD";
  auto analyzer = TextAnalyzer::builder(SimpleTokenizer{}).filter(RemoveLongFilter::limit(40)).build();
  EXPECT_TRUE(collect(analyzer.token_stream(cjk)).empty());
}

TEST(LowerCaser, LowerCasesAsciiAndUnicodeCharacterByCharacter) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"HeLLo", "hello"},
      {"\xC3\x89" "COLE", "\xC3\xA9" "cole"},                    // ÉCOLE -> école
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x83"},  // ΣΑΣ -> σασ, no final sigma
      {"\xC4\xB0", "i\xCC\x87"},                                 // İ -> i + U+0307
      {"\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90", "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},  // no case: unchanged
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                  // Deseret, outside the BMP
      {"A\xFF" "B", "a\xFF" "b"},                                // a malformed byte passes through
      {"CAF\xC3\x89S", "caf\xC3\xA9s"},                          // ASCII before and after É
  };
  std::string buffer;
  for (const auto& [in, out] : cases) {
    to_lowercase_unicode(in, buffer);
    EXPECT_EQ(buffer, out) << in;
    std::string text = in;
    lowercase_in_place(text, buffer);
    EXPECT_EQ(text, out) << in;
  }
}

// ASCII text is lowered a word at a time, words overlapping at the end: every ASCII
// byte, at every place of texts of 1 to 20 bytes, alone or with a non-ASCII character
// before or after the ASCII run, must come out as the character-by-character mapping
// gives it.
TEST(LowerCaser, InPlaceAgreesWithTheMappingForEveryAsciiByteAtEveryPlace) {
  std::string buffer;
  std::string expected;
  const std::vector<std::pair<std::string, std::string>> around = {{"", ""}, {"", "\xC3\x89"}, {"\xC3\x89", ""}};
  for (size_t len = 1; len <= 20; ++len) {
    for (size_t at = 0; at < len; ++at) {
      for (int c = 0; c < 0x80; ++c) {
        for (const auto& [head, tail] : around) {
          std::string text(len, 'Q');
          text[at] = static_cast<char>(c);
          text = head + text + tail;
          to_lowercase_unicode(text, expected);
          std::string lowered = text;
          lowercase_in_place(lowered, buffer);
          ASSERT_EQ(lowered, expected) << "byte " << c << " at " << at << " of " << len << " after " << head
                                       << " with tail " << tail;
        }
      }
    }
  }
}

// Our per-character mapping must agree with ICU's full lower-casing of each character on
// its own (root locale) for every code point; so must lowering in place, alone and after
// Chinese characters (which lowering leaves as they are).
TEST(LowerCaser, AgreesWithFullLowercaseMappingOfEveryCharacter) {
  std::string ours;
  std::string buffer;
  int mismatches = 0;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    UChar src[2];
    int32_t src_len = 0;
    U16_APPEND_UNSAFE(src, src_len, c);
    UChar dest[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = u_strToLower(dest, 8, src, src_len, "", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    char expected[32];
    int32_t expected_len = 0;
    u_strToUTF8(expected, sizeof expected, &expected_len, dest, n, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    std::string input;
    char in8[4];
    int32_t in8_len = 0;
    U8_APPEND_UNSAFE(in8, in8_len, c);
    input.assign(in8, static_cast<size_t>(in8_len));
    const std::string want(expected, static_cast<size_t>(expected_len));
    to_lowercase_unicode(input, ours);
    if (ours != want && ++mismatches < 10) ADD_FAILURE() << "U+" << std::hex << c;
    for (const std::string& head : {std::string(), std::string("\xE4\xB8\xAD\xE6\x96\x87")}) {
      std::string lowered = head + input;
      lowercase_in_place(lowered, buffer);
      if (lowered != head + want && ++mismatches < 10) ADD_FAILURE() << "in place: U+" << std::hex << c;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(LowerCaser, KeepsOffsetsOfTheOriginalText) {
  auto analyzer = TextAnalyzer::builder(WhitespaceTokenizer{}).filter(LowerCaser{}).build();
  EXPECT_EQ(collect(analyzer.token_stream("\xC4\xB0I \xC3\x89T\xC3\x89")),
            (std::vector<Token>{tok("i\xCC\x87i", 0, 3, 0), tok("\xC3\xA9t\xC3\xA9", 4, 9, 1)}));
}

// The default chain lowers each token's ASCII capitals as the token is copied out of the
// text, and lowers the rest only for tokens with other bytes: its tokens must be those of
// the filters applied one after the other, over random mixes of cased scripts, long
// words, separators and malformed bytes.
TEST(LowerCaser, OverTheSimpleTokenizerGivesTheTokensOfTheFiltersInTurn) {
  const std::vector<std::string> pieces = {
      "Hello", "WORLD", "a", "Z", "x9", "  ", ".", "-", "\n", "\xC3\x89", "\xC4\xB0", "\xCE\xA3",
      "\xE4\xB8\xAD", "\xF0\x90\x90\x80", "\xFF", "\xC3", std::string(38, 'Q'), std::string(41, 'b'), "_"};
  std::mt19937 rng(7);
  auto analyzer =
      TextAnalyzer::builder(SimpleTokenizer{}).filter(RemoveLongFilter::limit(40)).filter(LowerCaser{}).build();
  SimpleTokenizer plain;
  std::string buffer;
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const size_t n = rng() % 12;
    for (size_t i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
    std::vector<Token> expected;
    for (Token t : collect(plain.token_stream(text))) {
      if (t.text.size() >= 40) continue;
      lowercase_in_place(t.text, buffer);
      expected.push_back(std::move(t));
    }
    ASSERT_EQ(collect(analyzer.token_stream(text)), expected) << text;
  }
}

// Words are lowered a chunk of bytes at a time where the text goes on past the chunk, and
// a byte at a time near its end: a word of every length up to past the longest chunked
// one, with a capital or a non-ASCII character at every place, and a text ending 0 to 20
// bytes after it, must give the tokens of the filters applied one after the other.
TEST(LowerCaser, OverTheSimpleTokenizerAgreesForEveryWordLengthAndPlace) {
  auto analyzer =
      TextAnalyzer::builder(SimpleTokenizer{}).filter(RemoveLongFilter::limit(200)).filter(LowerCaser{}).build();
  SimpleTokenizer plain;
  std::string buffer;
  for (size_t len = 1; len <= 70; ++len) {
    for (size_t at = 0; at < len; ++at) {
      for (const std::string odd : {"A", "Q", "Z", "\xC3\x89", "\xCE\xA3"}) {
        for (const size_t after : {size_t{0}, size_t{3}, size_t{15}, size_t{20}}) {
          std::string word(len, 'k');
          word.replace(at, 1, odd);
          const std::string text = "Ab " + word + " " + std::string(after, 'z');
          std::vector<Token> expected;
          for (Token t : collect(plain.token_stream(text))) {
            lowercase_in_place(t.text, buffer);
            expected.push_back(std::move(t));
          }
          ASSERT_EQ(collect(analyzer.token_stream(text)), expected) << text;
        }
      }
    }
  }
}

TEST(Stemmer, StemsInSeveralLanguages) {
  struct Case {
    Language language;
    std::string word;
    std::string stem;
  };
  const std::vector<Case> cases = {
      {Language::English, "running", "run"},
      {Language::English, "dogs", "dog"},
      {Language::French, "continuellement", "continuel"},
      {Language::German, "katzen", "katz"},
      {Language::Spanish, "corriendo", "corr"},
      {Language::Russian, "\xD0\xBA\xD0\xBD\xD0\xB8\xD0\xB3\xD0\xB0\xD0\xBC\xD0\xB8",  // книгами
       "\xD0\xBA\xD0\xBD\xD0\xB8\xD0\xB3"},                                            // книг
      {Language::Dutch, "lichamelijk", "licham"},
  };
  for (const Case& c : cases) {
    auto analyzer = TextAnalyzer::builder(WhitespaceTokenizer{}).filter(Stemmer(c.language)).build();
    EXPECT_EQ(texts(collect(analyzer.token_stream(c.word))), std::vector<std::string>{c.stem}) << c.word;
  }
}

TEST(Stemmer, EveryLanguageHasAWorkingAlgorithm) {
  for (int l = 0; l <= static_cast<int>(Language::Turkish); ++l) {
    auto analyzer =
        TextAnalyzer::builder(WhitespaceTokenizer{}).filter(Stemmer(static_cast<Language>(l))).build();
    const auto tokens = collect(analyzer.token_stream("a b"));
    EXPECT_EQ(tokens.size(), 2u) << l;
  }
  // Copies stem independently.
  StemmerAlgorithm a(Language::English);
  StemmerAlgorithm b = a;
  std::string word = "jumping", buffer;
  b.stem(word, buffer);
  EXPECT_EQ(word, "jump");
}

}  // namespace
}  // namespace teralith
