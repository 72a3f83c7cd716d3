/*
 * Checks how a snippet is cut from a text and rendered. The generator runs its analyzer over the
 * text, groups the tokens into fragments of at most 150 bytes, adds up the weights of the query
 * words in each and keeps the best one with its highlighted ranges. Rendering then merges
 * overlapping ranges, escapes the text and adds the bold tags. Most tests pass the weighted words
 * in directly; the last one derives them from an index and a query. Where exact byte offsets
 * matter, a canned tokenizer replaces the real one.
 */
#include "teralith/query/snippet.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "teralith/tokenizer/lower_caser.hpp"
#include "teralith/tokenizer/simple_tokenizer.hpp"

namespace teralith {
namespace snippet_test {

// Hands out a fixed list of tokens whatever the text: lets a test state exactly which
// byte ranges an analyzer reports (overlapping words, one token per character).
class CannedTokenStream final : public TokenStream {
 public:
  explicit CannedTokenStream(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}
  // next_ is one past the current token, so advance() must succeed before token() is read. With
  // two tokens the calls leave next_ at 1, 2 and 3, and the third returns false.
  bool advance() override { return ++next_ <= tokens_.size(); }
  const Token& token() const override { return tokens_[next_ - 1]; }
  Token& token_mut() override { return tokens_[next_ - 1]; }

 private:
  // The stream's own copy, so a change made through token_mut() does not reach the tokenizer's
  // list.
  std::vector<Token> tokens_;
  size_t next_ = 0;
};

class CannedTokenizer {
 public:
  explicit CannedTokenizer(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}
  // Each stream starts again from an unchanged list, so one analyzer can serve several texts.
  CannedTokenStream token_stream(std::string_view) { return CannedTokenStream(tokens_); }

 private:
  std::vector<Token> tokens_;
};

// The offsets are byte positions in the text, the end exclusive: "data" in "database" is 0 to 4.
Token token(std::string text, size_t from, size_t to) {
  Token t;
  t.text = std::move(text);
  t.offset_from = from;
  t.offset_to = to;
  return t;
}

// Takes the words with their weights as given, so no index is needed. The keys must be lower case,
// because tokens are lower-cased before the look-up.
SnippetGenerator simple_generator(std::map<std::string, float> words) {
  return SnippetGenerator(TextAnalyzer(SimpleTokenizer{}), std::move(words), Field(0));
}

struct HtmlCase {
  const char* name;
  std::map<std::string, float> words;
  std::string text;
  std::string html;
};

TEST(SnippetTest, ChoosesAndRendersFragments) {
  // At 200 bytes this one token is longer than a whole fragment may be.
  const std::string long_tail(200, 'x');
  // In the "late" case "early" ends at byte 5 and the long token at byte 206, past the limit, so
  // it opens a new fragment. "late" ends at 211, more than 150 bytes after that fragment's start
  // at 6, and opens the third.
  const std::vector<HtmlCase> cases = {
      {"no query word gives the empty snippet", {{"zebra", 0.5f}}, "nothing to see here", ""},
      {"fragment ends at the last token, dropping trailing punctuation", {{"great", 0.5f}}, "Rust is great!!!",
       "Rust is <b>great</b>"},
      {"tokens are lower-cased before the look-up; the text keeps its case", {{"rust", 0.5f}}, "RUST wins",
       "<b>RUST</b> wins"},
      {"the same word twice counts and shows twice", {{"a", 0.5f}}, "a b a", "<b>a</b> b <b>a</b>"},
      {"escaping inside and outside the bold spans", {{"b", 0.5f}}, "x<y & \"b\" 'c'> z",
       "x&lt;y &amp; &quot;<b>b</b>&quot; &#x27;c&#x27;&gt; z"},
      {"a word past the first 150 bytes starts its own fragment", {{"late", 0.5f}},
       "early " + long_tail + " late words", "<b>late</b> words"},
      {"one token longer than the limit still makes a fragment", {{long_tail, 0.5f}}, "aa " + long_tail + " bb",
       "<b>" + long_tail + "</b>"},
  };
  for (const auto& c : cases) {
    SnippetGenerator generator = simple_generator(c.words);
    EXPECT_EQ(generator.snippet(c.text).to_html(), c.html) << c.name;
  }
}

TEST(SnippetTest, HigherScoreWinsAndEqualScoresGoToTheEarlierFragment) {
  // Fragments [0, 150) "a a p..", [151, 301) "b p.." and [302, 303) "b": words a (0.5), b (0.9).
  const std::string pad(146, 'p');
  // The pads fill two fragments exactly: 4 + 146 bytes from 0, then "b " and 148 bytes from 151 to
  // 301. The last b, at 302, is left alone.
  const std::string pad2(148, 'p');
  const std::string text = "a a " + pad + " b " + pad2 + " b";
  SnippetGenerator generator = simple_generator({{"a", 0.5f}, {"b", 0.9f}});
  Snippet s = generator.snippet(text);
  // a a scores 1.0 and beats each lone b.
  EXPECT_EQ(s.fragment().substr(0, 4), "a a ");
  EXPECT_EQ(s.highlighted(), (std::vector<HighlightRange>{{0, 1}, {2, 3}}));

  // Without a weight for a, the first fragment scores nothing and the other two score 0.9 each.
  SnippetGenerator only_b = simple_generator({{"b", 0.9f}});
  s = only_b.snippet(text);
  // Two fragments hold one b each: the earlier one is chosen; ranges are relative to it.
  EXPECT_EQ(s.fragment(), text.substr(151, 150));
  // The b at byte 151 of the text is at 0 in its fragment.
  EXPECT_EQ(s.highlighted(), (std::vector<HighlightRange>{{0, 1}}));
}

TEST(SnippetTest, ChineseTextOfThreeByteCharactersCutsAtTheFirstTokenThatNoLongerFits) {
  // 100 characters of 3 bytes, one token per character; the query word is character 80.
  std::string text;
  std::vector<Token> tokens;
  for (size_t i = 0; i < 100; ++i) {
    // Both characters take 3 bytes in UTF-8, so character i starts at byte 3 * i.
    const std::string ch = i == 80 ? "库" : "数";
    tokens.push_back(token(ch, text.size(), text.size() + 3));
    text += ch;
  }
  SnippetGenerator generator(TextAnalyzer(CannedTokenizer(tokens)), {{"库", 0.5f}}, Field(0));
  const Snippet s = generator.snippet(text);
  // The first fragment holds characters 0-49 (150 bytes); the second starts at 50.
  EXPECT_EQ(s.fragment(), text.substr(150));
  // Character 80 starts at byte 240 of the text, which is 240 - 150 = 90 in the fragment.
  EXPECT_EQ(s.highlighted(), (std::vector<HighlightRange>{{90, 93}}));
}

TEST(SnippetTest, OverlappingRangesMergeAndTouchingRangesStayApart) {
  // An analyzer that emits a word and its parts: "database" and "data", "base".
  const std::string text = "database hi";
  // The ranges 0-8, 0-4 and 4-8 share bytes and must give one pair of tags, not nested ones. The
  // list has no token for "hi", so the fragment ends at byte 8 and the rest of the text is
  // dropped.
  SnippetGenerator overlapping(
      TextAnalyzer(CannedTokenizer({token("database", 0, 8), token("data", 0, 4), token("base", 4, 8)})),
      {{"database", 0.5f}, {"data", 0.5f}, {"base", 0.5f}}, Field(0));
  EXPECT_EQ(overlapping.snippet(text).to_html(), "<b>database</b>");

  // The first range ends at byte 4, where the second begins: they share no byte, so each keeps its
  // own tags.
  SnippetGenerator touching(TextAnalyzer(CannedTokenizer({token("data", 0, 4), token("base", 4, 8)})),
                            {{"data", 0.5f}, {"base", 0.5f}}, Field(0));
  EXPECT_EQ(touching.snippet(text).to_html(), "<b>data</b><b>base</b>");
}

TEST(SnippetTest, CollapseSortsDeduplicatesAndMergesStrictOverlapsOnly) {
  // Sorted, the input is 0-2 twice, 1-3, 3-4, 5-7, 6-9. The first three join to 0-3; 3-4 only
  // touches that and stays; 5-7 and 6-9 join to 5-9.
  EXPECT_EQ(collapse_overlapped_ranges({{5, 7}, {0, 2}, {0, 2}, {1, 3}, {3, 4}, {6, 9}}),
            (std::vector<HighlightRange>{{0, 3}, {3, 4}, {5, 9}}));
  EXPECT_TRUE(collapse_overlapped_ranges({}).empty());
}

TEST(SnippetTest, GeneratorWithoutWordsGivesEmptySnippets) {
  SnippetGenerator generator = simple_generator({});
  const Snippet s = generator.snippet("anything at all");
  EXPECT_TRUE(s.is_empty());
  EXPECT_EQ(s.to_html(), "");
}

}  // namespace snippet_test
}  // namespace teralith

#include "support/oracle_index.hpp"
#include "teralith/query/phrase_query.hpp"
#include "teralith/query/term_query.hpp"

namespace teralith {
namespace snippet_test {

TEST(SnippetTest, GeneratorTakesTheQueryWordsOfItsFieldWeightedByRarity) {
  auto index = testing::OracleIndex::from_docs({{"rust is fast", "rust", "rust go"}});
  const PhraseQuery phrase =
      PhraseQuery::new_with_offset({{0, testing::body_term("rust")}, {1, testing::body_term("fast")}});
  auto generator = SnippetGenerator::create(index->searcher(), phrase, testing::body_field());
  ASSERT_TRUE(generator) << generator.error().display();
  // The weight is 1 / (1 + number of documents with the word): rust is in three, giving 1/4, and
  // fast in one, giving 1/2.
  EXPECT_EQ(generator->terms_text(), (std::map<std::string, float>{{"fast", 0.5f}, {"rust", 0.25f}}));
  // "really" is not a query word but is the last token, so the fragment runs up to it and drops
  // the closing quote and the exclamation mark.
  EXPECT_EQ(generator->snippet("Rust & fast, \"really\"!").to_html(), "<b>Rust</b> &amp; <b>fast</b>, &quot;really");

  // Words absent from the index, and words of other fields, are left out.
  const TermQuery absent(testing::body_term("absent"), IndexRecordOption::WithFreqs);
  EXPECT_TRUE(SnippetGenerator::create(index->searcher(), absent, testing::body_field())->terms_text().empty());
  // The text is a word the body field does contain; only the field number differs.
  const TermQuery other(Term::from_field_text(Field(1), "rust"), IndexRecordOption::WithFreqs);
  auto other_field = SnippetGenerator::create(index->searcher(), other, testing::body_field());
  EXPECT_TRUE(other_field->terms_text().empty());
  EXPECT_TRUE(other_field->snippet("rust rust").is_empty());
}

}  // namespace snippet_test
}  // namespace teralith
