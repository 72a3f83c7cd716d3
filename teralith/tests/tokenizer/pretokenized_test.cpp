/*
 * Checks a stream that replays tokens made beforehand, and the JSON form of a text with its
 * tokens. The JSON tests compare the exact output and read it back, then give the reader
 * reordered, positional, incomplete and broken input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tokens.hpp"
#include "teralith/tokenizer/tokenized_string.hpp"

namespace teralith {
namespace {

using testing::collect;
using testing::tok;

// The positions 0, 2 and 5 leave gaps, so a stream that renumbered its tokens would fail the
// comparison.
PreTokenizedString three_tokens() {
  return {"a b c", {tok("a", 0, 1, 0), tok("b", 2, 3, 2), tok("c", 4, 5, 5)}};
}

TEST(PreTokenizedStream, YieldsTheStoredTokensUnchanged) {
  PreTokenizedStream stream(three_tokens());
  EXPECT_EQ(collect(stream), three_tokens().tokens);
  EXPECT_FALSE(stream.advance());
  PreTokenizedStream empty(PreTokenizedString{"x", {}});
  EXPECT_FALSE(empty.advance());
  EXPECT_FALSE(empty.advance());
}

TEST(PreTokenizedStreamDeathTest, ReadingBeforeTheFirstAdvanceIsAProgrammingError) {
  PreTokenizedStream stream(three_tokens());
  // The expected message is matched as a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(stream.token(), "TokenStream not initialized. You should call advance\\(\\) at least once.");
}

TEST(PreTokenizedString, JsonFormIsCompactWithKeysInOrder) {
  PreTokenizedString p{"Hi \"you\"", {tok("hi", 0, 2, 0)}};
  p.tokens[0].position_length = 3;
  const std::string json = p.to_json();
  EXPECT_EQ(json,
            R"({"text":"Hi \"you\"","tokens":[{"offset_from":0,"offset_to":2,"position":0,"text":"hi","position_length":3}]})");
  EXPECT_EQ(PreTokenizedString::from_json(json).value(), p);
  const PreTokenizedString empty{"", {}};
  EXPECT_EQ(empty.to_json(), R"({"text":"","tokens":[]})");
  EXPECT_EQ(PreTokenizedString::from_json(empty.to_json()).value(), empty);
}

TEST(PreTokenizedString, ReadingIsLenientAboutOrderButNeedsEveryKey) {
  const auto read = [](std::string_view json) { return PreTokenizedString::from_json(json); };
  const auto ok = read(
      R"({"tokens":[{"text":"a","position_length":1,"position":4,"offset_to":1,"offset_from":0,"extra":[1]}],"text":"a","x":null})");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->tokens, (std::vector<Token>{tok("a", 0, 1, 4)}));
  // Objects may also come as arrays, with the values in the order in which to_json() writes the
  // keys: [0,1,0,"a",1] is offset_from, offset_to, position, text, position_length.
  const auto arrays = read(R"(["a",[[0,1,0,"a",1]]])");
  ASSERT_TRUE(arrays) << arrays.error();
  EXPECT_EQ(arrays->tokens, (std::vector<Token>{tok("a", 0, 1, 0)}));

  // Column 77, counted from 1, is the brace that closes the token: only there is it certain that
  // the key is absent.
  EXPECT_EQ(read(R"({"text":"a","tokens":[{"offset_from":0,"offset_to":1,"position":0,"text":"a"}]})").error(),
            "missing field `position_length` at line 1 column 77");
  // Unknown keys are skipped, but a repeated known key is an error.
  EXPECT_FALSE(read(R"({"text":"a","text":"b","tokens":[]})"));
  EXPECT_FALSE(read(R"({"text":"a"})"));
  EXPECT_FALSE(read(R"({"text":"a","tokens":[{"offset_from":-1,"offset_to":1,"position":0,"text":"a","position_length":1}]})"));
  EXPECT_FALSE(read("{"));
}

}  // namespace
}  // namespace teralith
