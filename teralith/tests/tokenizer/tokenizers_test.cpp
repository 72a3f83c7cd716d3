/*
 * Checks the tokenizers on their own, without filters: each case opens a stream on a text and
 * compares texts, byte offsets and positions with the expected tokens. The simple and whitespace
 * tokenizers cut a text at separators, the raw one keeps it whole, and the facet one gives growing
 * prefixes of a path. The TokenStream tests at the end cover what the streams have in common: how
 * advance(), next() and token() fit together, and that a new stream starts afresh.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tokens.hpp"
#include "teralith/tokenizer/facet_tokenizer.hpp"
#include "teralith/tokenizer/raw_tokenizer.hpp"
#include "teralith/tokenizer/simple_tokenizer.hpp"
#include "teralith/tokenizer/whitespace_tokenizer.hpp"

namespace teralith {
namespace {

using testing::collect;
using testing::texts;
using testing::tok;

struct Case {
  std::string text;
  std::vector<Token> expected;
};

TEST(SimpleTokenizer, CutsAlphanumericRunsWithByteOffsets) {
  const std::vector<Case> cases = {
      {"Hello, World!", {tok("Hello", 0, 5, 0), tok("World", 7, 12, 1)}},
      {"foo_bar-baz", {tok("foo", 0, 3, 0), tok("bar", 4, 7, 1), tok("baz", 8, 11, 2)}},
      // Offsets count bytes: 'é' takes two.
      {"l'\xC3\xA9t\xC3\xA9", {tok("l", 0, 1, 0), tok("\xC3\xA9t\xC3\xA9", 2, 7, 1)}},
      // Four CJK characters with no separator are one token of 12 bytes.
      {"\xE6\x90\x9C\xE7\xB4\xA2\xE5\xBC\x95\xE6\x93\x8E",
       {tok("\xE6\x90\x9C\xE7\xB4\xA2\xE5\xBC\x95\xE6\x93\x8E", 0, 12, 0)}},
      // '²' is a number of category No.
      {"x\xC2\xB2", {tok("x\xC2\xB2", 0, 3, 0)}},
      // Scripts are not told apart.
      {"abc\xE4\xB8\xAD\xE6\x96\x87" "123", {tok("abc\xE4\xB8\xAD\xE6\x96\x87" "123", 0, 12, 0)}},
      // Characters below U+00AA, currency and maths symbols separate; U+00AA (ª) is a letter.
      {"a\xC2\xA9" "b\xE2\x82\xAC" "c+d\xC2\xAA", {tok("a", 0, 1, 0), tok("b", 3, 4, 1), tok("c", 7, 8, 2),
                                                   tok("d\xC2\xAA", 9, 12, 3)}},
      // A Roman numeral is of category Nl.
      {"\xE2\x85\xA7 x", {tok("\xE2\x85\xA7", 0, 3, 0), tok("x", 4, 5, 1)}},
      {"  leading and trailing  ", {tok("leading", 2, 9, 0), tok("and", 10, 13, 1), tok("trailing", 14, 22, 2)}},
      {"", {}},
      {" ,;!", {}},
  };
  for (const Case& c : cases) {
    SimpleTokenizer tokenizer;
    EXPECT_EQ(collect(tokenizer.token_stream(c.text)), c.expected) << c.text;
  }
}

// The byte 0x80 at offset 2 and the pair at 5 and 6 act as separators, so "cd" starts at 3 and "e"
// at 7. The cut-off character at 8 and 9 adds nothing to "e", which ends at 8.
TEST(SimpleTokenizer, MalformedUtf8SeparatesAndNeverReadsPastTheEnd) {
  SimpleTokenizer tokenizer;
  // A stray continuation byte, a lead byte cut off by the end, an over-long '/'.
  EXPECT_EQ(collect(tokenizer.token_stream("ab\x80" "cd\xC0\xAF" "e\xE4\xB8")),
            (std::vector<Token>{tok("ab", 0, 2, 0), tok("cd", 3, 5, 1), tok("e", 7, 8, 2)}));
}

// The five are space, tab, line feed, form feed and carriage return. Punctuation does not
// separate, so "Hello," keeps its comma.
TEST(WhitespaceTokenizer, SplitsOnTheFiveAsciiWhitespaceCharactersOnly) {
  const std::vector<Case> cases = {
      {"a b\tc", {tok("a", 0, 1, 0), tok("b", 2, 3, 1), tok("c", 4, 5, 2)}},
      {"Hello, World", {tok("Hello,", 0, 6, 0), tok("World", 7, 12, 1)}},
      {"a\nb\fc\rd", {tok("a", 0, 1, 0), tok("b", 2, 3, 1), tok("c", 4, 5, 2), tok("d", 6, 7, 3)}},
      // Vertical tab, no-break space and the ideographic space belong to tokens.
      {"a\vb", {tok("a\vb", 0, 3, 0)}},
      {"foo\xC2\xA0" "bar", {tok("foo\xC2\xA0" "bar", 0, 8, 0)}},
      {"foo\xE3\x80\x80" "bar", {tok("foo\xE3\x80\x80" "bar", 0, 9, 0)}},
      {"", {}},
      {" \t\r\n", {}},
  };
  for (const Case& c : cases) {
    WhitespaceTokenizer tokenizer;
    EXPECT_EQ(collect(tokenizer.token_stream(c.text)), c.expected) << c.text;
  }
}

TEST(RawTokenizer, GivesTheWholeTextAsOneTokenEvenWhenEmpty) {
  RawTokenizer tokenizer;
  EXPECT_EQ(collect(tokenizer.token_stream("Hello World")), (std::vector<Token>{tok("Hello World", 0, 11, 0)}));
  // Empty text still gives one token, with offsets 0 to 0, where the simple and whitespace
  // tokenizers give none.
  EXPECT_EQ(collect(tokenizer.token_stream("")), (std::vector<Token>{tok("", 0, 0, 0)}));
}

TEST(FacetTokenizer, GivesTheRootAndEveryPrefix) {
  FacetTokenizer tokenizer;
  // The length is passed because a string built from the bare literal would stop at the first zero
  // byte and hold only "a".
  const std::string encoded("a\0b\0c", 5);
  // A prefix ends just before each zero byte and at the end of the text. With the empty root
  // first, the three parts a, b and c give four tokens; empty text gives the root alone.
  EXPECT_EQ(texts(collect(tokenizer.token_stream(encoded))),
            (std::vector<std::string>{"", "a", std::string("a\0b", 3), encoded}));
  EXPECT_EQ(texts(collect(tokenizer.token_stream(""))), (std::vector<std::string>{""}));
  // The prefixes differ only in their text: offsets and position stay 0, even for the full path of
  // 5 bytes.
  for (const Token& t : collect(tokenizer.token_stream(encoded))) {
    EXPECT_EQ(t.offset_from, 0u);
    EXPECT_EQ(t.offset_to, 0u);
    EXPECT_EQ(t.position, 0u);
    EXPECT_EQ(t.position_length, 1u);
  }
}

TEST(TokenStream, EndsForGoodAndNextAgrees) {
  SimpleTokenizer tokenizer;
  auto stream = tokenizer.token_stream("");
  EXPECT_EQ(stream.next(), nullptr);
  EXPECT_FALSE(stream.advance());

  RawTokenizer raw;
  auto once = raw.token_stream("x");
  // next() has already moved onto the only token, so token() can be read without a call to
  // advance(), and the advance() after it finds the end.
  ASSERT_NE(once.next(), nullptr);
  EXPECT_EQ(once.token().text, "x");
  EXPECT_FALSE(once.advance());
  EXPECT_FALSE(once.advance());
}

TEST(TokenStream, ProcessHandsOnOnlyTheRemainingTokens) {
  SimpleTokenizer tokenizer;
  auto stream = tokenizer.token_stream("one two three");
  ASSERT_TRUE(stream.advance());
  // The stream already stands on "one", which is not handed on again; collecting starts with the
  // token after it.
  EXPECT_EQ(texts(collect(stream)), (std::vector<std::string>{"two", "three"}));
}

TEST(TokenStream, ANewStreamStartsFromTheResetToken) {
  SimpleTokenizer tokenizer;
  // The last token here, "d", has position 3. If the tokenizer carried that over, "e" would not
  // come out at position 0.
  collect(tokenizer.token_stream("a b c d"));
  EXPECT_EQ(collect(tokenizer.token_stream("e")), (std::vector<Token>{tok("e", 0, 1, 0)}));
}

}  // namespace
}  // namespace teralith
