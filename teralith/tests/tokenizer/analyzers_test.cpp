/*
 * Checks whole analyzers, each a tokenizer with its filters, as a TokenizerManager hands them out
 * by name. A test looks up a name, opens a token stream on the analyzer found and compares the
 * tokens or just their texts. The manager tests cover which names exist, what each chain yields
 * and how a registration made through one copy of a manager reaches the others. The TextAnalyzer
 * tests run streams in turn, interleaved and on threads, to show that no token state passes
 * between copies or from one stream to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/tokens.hpp"
#include "teralith/tokenizer/raw_tokenizer.hpp"
#include "teralith/tokenizer/simple_tokenizer.hpp"
#include "teralith/tokenizer/tokenizer_manager.hpp"

namespace teralith {
namespace {

using testing::collect;
using testing::texts;
using testing::tok;

std::vector<std::string> analyze(const TokenizerManager& manager, std::string_view name, std::string_view text) {
  auto analyzer = manager.get(name);
  if (!analyzer) return {"<none>"};
  return texts(collect(analyzer->token_stream(text)));
}

TEST(TokenizerManager, DefaultHoldsExactlyTheFourNames) {
  const auto manager = TokenizerManager::default_manager();
  for (const char* name : {"raw", "default", "en_stem", "whitespace"}) EXPECT_TRUE(manager.get(name)) << name;
  // Names must match exactly: case and a trailing space count.
  for (const char* name : {"Default", "jieba", "", "raw "}) EXPECT_FALSE(manager.get(name)) << name;
  EXPECT_FALSE(TokenizerManager().get("default"));
}

TEST(TokenizerManager, DefaultAnalyzersFollowTheirChains) {
  const auto manager = TokenizerManager::default_manager();
  auto def = manager.get("default");
  EXPECT_EQ(collect(def->token_stream("Hello WORLD_Foo")),
            (std::vector<Token>{tok("hello", 0, 5, 0), tok("world", 6, 11, 1), tok("foo", 12, 15, 2)}));
  EXPECT_EQ(analyze(manager, "en_stem", "Running dogs"), (std::vector<std::string>{"run", "dog"}));
  EXPECT_EQ(analyze(manager, "raw", "Hello World"), std::vector<std::string>{"Hello World"});
  EXPECT_EQ(analyze(manager, "whitespace", "Hello, World"), (std::vector<std::string>{"Hello,", "World"}));
  // The length limit applies before lower-casing and only to "default" and "en_stem".
  const std::string forty(40, 'A');
  EXPECT_EQ(analyze(manager, "default", forty + " B"), std::vector<std::string>{"b"});
  EXPECT_EQ(analyze(manager, "en_stem", forty), std::vector<std::string>{});
  EXPECT_EQ(analyze(manager, "whitespace", forty), std::vector<std::string>{forty});
  // Streams of an analyzer built on the simple tokenizer end at once on empty text.
  EXPECT_EQ(analyze(manager, "default", ""), std::vector<std::string>{});
}

TEST(TokenizerManager, RegisteringReplacesForEveryCopyOfTheManager) {
  const auto manager = TokenizerManager::default_manager();
  TokenizerManager copy = manager;
  // The change goes in through `copy` but is read back through `manager`, so copies have to share
  // one registry. The single unsplit token shows that the earlier analyzer is gone.
  copy.register_analyzer("default", RawTokenizer{});
  EXPECT_EQ(analyze(manager, "default", "Hello World"), std::vector<std::string>{"Hello World"});
  manager.get("x");  // look-ups of missing names change nothing
  TokenizerManager other = manager;
  other.register_analyzer("jieba", TextAnalyzer(SimpleTokenizer{}));
  EXPECT_EQ(analyze(manager, "jieba", "A b"), (std::vector<std::string>{"A", "b"}));
}

TEST(TextAnalyzer, CopiesRunStreamsOnStateOfTheirOwn) {
  auto analyzer = *TokenizerManager::default_manager().get("en_stem");
  TextAnalyzer copy = analyzer;
  // Both streams are open at once and advanced alternately. With a shared token, advancing
  // `second` would overwrite "jump", and the last step of `first` would change "quick".
  auto first = analyzer.token_stream("Jumping Foxes");
  auto second = copy.token_stream("Quick Cats");
  ASSERT_TRUE(first.advance());
  ASSERT_TRUE(second.advance());
  EXPECT_EQ(first.token().text, "jump");
  EXPECT_EQ(second.token().text, "quick");
  ASSERT_TRUE(first.advance());
  EXPECT_EQ(first.token().text, "fox");
  EXPECT_EQ(second.token().text, "quick");
}

TEST(TextAnalyzer, AnalyzersFetchedByGetRunSideBySideOnThreads) {
  const auto manager = TokenizerManager::default_manager();
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "Running Dogs Quickly ";
  std::vector<std::vector<std::string>> results(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < results.size(); ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run. Each
    // thread writes only its own element of `results`, which is sized beforehand, so no lock is
    // needed.
    threads.emplace_back([&, t] {
      auto analyzer = manager.get("en_stem");
      results[t] = texts(collect(analyzer->token_stream(text)));
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& r : results) {
    // 2000 rounds of three words make 6000 tokens. The ASSERT ends the test on a wrong count,
    // before r[0] to r[2] are read.
    ASSERT_EQ(r.size(), 6000u);
    EXPECT_EQ(r[0], "run");
    EXPECT_EQ(r[1], "dog");
    EXPECT_EQ(r[2], "quick");
    EXPECT_EQ(r, results[0]);
  }
}

TEST(TextAnalyzer, EachStreamStartsFromResetState) {
  auto analyzer = *TokenizerManager::default_manager().get("default");
  // This stream ends at position 2 with a token that began as non-ASCII text; "abc" must still
  // come out at position 0.
  collect(analyzer.token_stream("\xC3\x89T\xC3\x89 ONE TWO"));
  EXPECT_EQ(collect(analyzer.token_stream("ABC")), (std::vector<Token>{tok("abc", 0, 3, 0)}));
}

}  // namespace
}  // namespace teralith
