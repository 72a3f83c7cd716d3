// The "jieba" analyzer: the segmenter's words as the engine's tokens, in byte offsets and
// character positions, lower-cased; malformed UTF-8, long texts and missing dictionaries.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fs/search/jieba_analyzer.hpp"
#include "fs/search/segmenter.hpp"
#include "md_zh_fixture.hpp"
#include "teralith/tokenizer/lower_caser.hpp"
#include "test_support/temp_dir.hpp"
#include "utf8/utf8.hpp"

namespace fw::fs::search {
namespace {

struct Tok {
  std::string text;
  size_t from, to, position, length;
  friend bool operator==(const Tok&, const Tok&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Tok& t) {
    return os << "{\"" << t.text << "\", " << t.from << ", " << t.to << ", " << t.position << ", " << t.length << "}";
  }
};

template <class Stream>
std::vector<Tok> drain(Stream&& stream) {
  std::vector<Tok> out;
  while (stream.advance()) {
    const auto& t = stream.token();
    out.push_back({t.text, t.offset_from, t.offset_to, t.position, t.position_length});
  }
  return out;
}

std::vector<Tok> analyze(std::string_view text) {
  auto analyzer = make_jieba_analyzer();
  return drain(analyzer.token_stream(text));
}

std::vector<Tok> segment(std::string_view text, SegmentMode mode) {
  return drain(JiebaTokenizer(mode).token_stream(text));
}

class JiebaAnalyzerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { set_dictionary_dir(FW_JIEBA_DICT_DIR); }
};

struct Case {
  const char* text;
  std::vector<Tok> tokens;
};

TEST_F(JiebaAnalyzerTest, TokensCarryByteOffsetsCharacterPositionsAndLowerCase) {
  const Case cases[] = {
      {"", {}},
      {"中文ABC", {{"中文", 0, 6, 0, 2}, {"abc", 6, 9, 2, 3}}},
      // Search mode: the dictionary words inside a long word come first, then the word.
      {"我来到北京清华大学",
       {{"我", 0, 3, 0, 1},
        {"来到", 3, 9, 1, 2},
        {"北京", 9, 15, 3, 2},
        {"清华", 15, 21, 5, 2},
        {"华大", 18, 24, 6, 2},
        {"大学", 21, 27, 7, 2},
        {"清华大学", 15, 27, 5, 4}}},
      {"中华人民共和国",
       {{"中华", 0, 6, 0, 2},
        {"华人", 3, 9, 1, 2},
        {"人民", 6, 12, 2, 2},
        {"共和", 12, 18, 4, 2},
        {"共和国", 12, 21, 4, 3},
        {"中华人民共和国", 0, 21, 0, 7}}},
      // Whitespace and punctuation are tokens of their own.
      {"Hello World, 2024!",
       {{"hello", 0, 5, 0, 5},
        {" ", 5, 6, 5, 1},
        {"world", 6, 11, 6, 5},
        {",", 11, 12, 11, 1},
        {" ", 12, 13, 12, 1},
        {"2024", 13, 17, 13, 4},
        {"!", 17, 18, 17, 1}}},
      {"我爱北京天安门。研究",
       {{"我", 0, 3, 0, 1},
        {"爱", 3, 6, 1, 1},
        {"北京", 6, 12, 2, 2},
        {"天安", 12, 18, 4, 2},
        {"天安门", 12, 21, 4, 3},
        {"。", 21, 24, 7, 1},
        {"研究", 24, 30, 8, 2}}},
      // The lower case of 'İ' is three bytes long; the offsets still cover the two input bytes.
      {"ΣΑΣ İstanbul",
       {{"σ", 0, 2, 0, 1},
        {"α", 2, 4, 1, 1},
        {"σ", 4, 6, 2, 1},
        {" ", 6, 7, 3, 1},
        {"i\xCC\x87", 7, 9, 4, 1},
        {"stanbul", 9, 16, 5, 7}}},
      // A character outside the basic plane is one character, four bytes.
      {"\xF0\x9F\x98\x80微信", {{"\xF0\x9F\x98\x80", 0, 4, 0, 1}, {"微", 4, 7, 1, 1}, {"信", 7, 10, 2, 1}}},
      // Malformed bytes separate words and count one character each, as utf8::count_chars does.
      {"北京\xFF\xFE清华", {{"北京", 0, 6, 0, 2}, {"清华", 8, 14, 4, 2}}},
      {"\xE4\xB8", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(analyze(c.text), c.tokens) << c.text;
}

// The analyzer lowers each word as it copies it out of the text: the same tokens as the
// engine's lower-casing filter after the tokenizer, whatever mix of ASCII capitals (and the
// bytes around 'A' to 'Z'), other cased scripts, characters whose lower case is longer,
// and malformed bytes the words hold, and words longer than any before in the stream.
TEST_F(JiebaAnalyzerTest, LoweringWhileCopyingGivesTheFiltersTokens) {
  const std::vector<std::string> pieces = {"A", "z", "QX", "@", "[", "`", "{", "Z9", " ", "\n", "ΣΑΣ", "İ", "Straße",
                                           "ǅ", "中文", "清华大学", "\xFF", "\xE4\xB8", "\xF0\x9F\x98\x80", "ＡＢＣ",
                                           "Ωmega", "AT&T", "C++", "。", "SuperCalifragilisticExpiali",
                                           "中华人民共和国",
                                           // Either side of the characters copied without lowering:
                                           // U+3000, U+9FFF; cased U+216B, U+24B6, U+A640.
                                           "\xE3\x80\x80", "\xE9\xBF\xBF", "Ⅻ", "Ⓐ", "\xEA\x99\x80"};
  std::mt19937 rng(3);
  for (int i = 0; i < 400; ++i) {
    std::string text;
    for (size_t k = rng() % 30; k > 0; --k) text += pieces[rng() % pieces.size()];
    teralith::LowerCaserFilter<JiebaTokenizer> filter(JiebaTokenizer(SegmentMode::Search, false));
    EXPECT_EQ(analyze(text), drain(filter.token_stream(text))) << text;
  }
}

// Words of the characters U+3000 to U+9FFF are copied without going through the
// lower-casing: it must give every one of them back as it is.
TEST_F(JiebaAnalyzerTest, CharactersCopiedWithoutLoweringHaveNoCase) {
  std::string one;
  std::string lowered;
  for (char32_t c = 0x3000; c <= 0x9FFF; ++c) {
    one.clear();
    utf8::append(one, c);
    teralith::to_lowercase_unicode(one, lowered);
    ASSERT_EQ(lowered, one) << "U+" << std::hex << static_cast<uint32_t>(c);
  }
}

TEST_F(JiebaAnalyzerTest, DefaultModeYieldsOnlyTheLongWord) {
  EXPECT_EQ(segment("中华人民共和国", SegmentMode::Default), (std::vector<Tok>{{"中华人民共和国", 0, 21, 0, 7}}));
}

TEST_F(JiebaAnalyzerTest, OrdinalPositionsNumberTheTokens) {
  auto stream = JiebaTokenizer(SegmentMode::Search, true).token_stream("清华大学 ok");
  const auto tokens = drain(stream);
  ASSERT_EQ(tokens.size(), 6u);
  for (size_t i = 0; i < tokens.size(); ++i) {
    EXPECT_EQ(tokens[i].position, i);
    EXPECT_EQ(tokens[i].length, 1u);
  }
}

TEST_F(JiebaAnalyzerTest, StreamStartsOnItsFirstWordOrOnTheDefaultToken) {
  auto empty = JiebaTokenizer().token_stream("");
  EXPECT_EQ(empty.token().position, std::numeric_limits<size_t>::max());
  EXPECT_EQ(empty.token().text, "");
  EXPECT_FALSE(empty.advance());
  EXPECT_FALSE(empty.advance());

  auto stream = JiebaTokenizer().token_stream("北京 ok");
  EXPECT_EQ(stream.token().text, "北京");
  ASSERT_TRUE(stream.advance());
  EXPECT_EQ(stream.token().text, "北京");  // the preset token is handed out first, not skipped
}

// In default mode the words cut the text into pieces, so every byte belongs to exactly one
// token, and each token's position is the number of characters before it.
void expect_partition(std::string_view text, const std::vector<Tok>& tokens) {
  size_t at = 0;
  size_t chars = 0;
  // Malformed bytes between words belong to no token; each counts as one character.
  const auto skip_malformed = [&] {
    while (at < text.size() && utf8::decode(text, at).code_point == utf8::kInvalid) {
      at += utf8::decode(text, at).length;
      ++chars;
    }
  };
  for (const auto& t : tokens) {
    skip_malformed();
    ASSERT_EQ(t.from, at) << "gap or overlap before " << t;
    ASSERT_EQ(t.text, text.substr(t.from, t.to - t.from));
    ASSERT_EQ(t.position, chars) << t;
    ASSERT_EQ(t.length, utf8::count_chars(t.text)) << t;
    at = t.to;
    chars += t.length;
  }
  skip_malformed();
  EXPECT_EQ(at, text.size());
}

TEST_F(JiebaAnalyzerTest, RealChineseMarkdownIsCoveredWordByWord) {
  for (const char* name : {"dromara__Sa-Token__sa-token-doc_fun_sso-vs-oauth2.md", "apache__rocketmq__docs_cn_README.md"}) {
    const auto text = md_zh_fixture(name);
    ASSERT_FALSE(text.empty()) << name;
    expect_partition(text, segment(text, SegmentMode::Default));
  }
}

TEST_F(JiebaAnalyzerTest, TwoCharacterChineseWordsOfARealPageAreFound) {
  const auto text = md_zh_fixture("dromara__Sa-Token__sa-token-doc_fun_sso-vs-oauth2.md");
  std::set<std::string> words;
  for (const auto& t : analyze(text)) words.insert(t.text);
  for (const char* word : {"单点", "登录", "统一", "认证", "注销", "系统", "授权", "项目", "sso", "oauth2"})
    EXPECT_TRUE(words.contains(word)) << word;
}

std::string repeat(std::string_view piece, size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += piece;
  return out;
}

TEST_F(JiebaAnalyzerTest, LongTextGivesTheSameWordsAsItsLinesOneByOne) {
  // Longer than one slice, so the stream segments it in parts; the parts end at line ends.
  const std::string line = "研究生命起源，北京清华大学 Apache RocketMQ 开发者指南\n";
  const auto text = repeat(line, 300 * 1024);
  const auto line_tokens = segment(line, SegmentMode::Search);
  const auto tokens = segment(text, SegmentMode::Search);
  ASSERT_EQ(tokens.size() % line_tokens.size(), 0u);
  const size_t line_chars = utf8::count_chars(line);
  for (size_t i = 0; i < tokens.size(); ++i) {
    const auto& expect = line_tokens[i % line_tokens.size()];
    const size_t n = i / line_tokens.size();
    ASSERT_EQ(tokens[i], (Tok{expect.text, expect.from + n * line.size(), expect.to + n * line.size(),
                              expect.position + n * line_chars, expect.length}))
        << i;
  }
}

TEST_F(JiebaAnalyzerTest, LongTextWithoutWhitespaceIsCutBetweenCharacters) {
  // No place where the segmenter would cut by itself: the slices end between characters,
  // never inside one, and malformed bytes along the way stay outside every token.
  const auto text = repeat("统一认证中心\xFF单点登录😀", 200 * 1024);
  expect_partition(text, segment(text, SegmentMode::Default));
}

struct Cut {
  std::vector<SegmentWord> words;
  size_t chars;
};

Cut cut_with(std::string_view text, SegmentMode mode, AsciiShortcut shortcut) {
  Cut c;
  c.chars = (*default_segmenter())->cut(text, mode, 7, 3, c.words, shortcut);
  return c;
}

void expect_same_cut(std::string_view text) {
  for (const auto mode : {SegmentMode::Default, SegmentMode::Search}) {
    const auto fast = cut_with(text, mode, AsciiShortcut::On);
    const auto full = cut_with(text, mode, AsciiShortcut::Off);
    ASSERT_EQ(fast.chars, full.chars) << text;
    ASSERT_EQ(fast.words.size(), full.words.size()) << text;
    for (size_t i = 0; i < fast.words.size(); ++i) {
      const auto& a = fast.words[i];
      const auto& b = full.words[i];
      ASSERT_TRUE(a.byte_from == b.byte_from && a.byte_to == b.byte_to && a.char_from == b.char_from &&
                  a.char_len == b.char_len)
          << "word " << i << " of \"" << text << "\": " << text.substr(b.byte_from - 7, b.byte_to - b.byte_from);
    }
  }
}

TEST_F(JiebaAnalyzerTest, AsciiRunsCutByRulesGiveTheDictionaryMethodsWords) {
  // Dictionary words made of ASCII ("c++", "C#", "AT&T") must send their runs the long way.
  const char* texts[] = {"npm install --save-dev foo@1.2.3 v8.0.1-beta",
                         "x=1.5e10;y=..3.14.15 a1b2 9abc",
                         "C++ and c# at AT&T, ATT&T c+++ xC#y",
                         "Hello,World!(test) [a](http://b.c/d?e=f&g=h)",
                         "tab\tcr\r\nnul\x01\x7f end",
                         "中文ABC123 混合 text，用了C++写的。",
                         "\xFF" "bad\x80" "utf8 abc"};
  for (const char* text : texts) expect_same_cut(text);
  std::mt19937 random(17);
  const std::string alphabet = "aAzZ09.5#+&C c\n,-_:;!?/()[]{}'\"<>=*@$%^~`|\\T\t";
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const size_t length = random() % 60;
    for (size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    expect_same_cut(text);
  }
  expect_same_cut(md_zh_fixture("apache__rocketmq__docs_cn_README.md"));
}

TEST_F(JiebaAnalyzerTest, RegistryHandsOutTheAnalyzerUnderItsName) {
  teralith::TokenizerManager manager;
  ASSERT_TRUE(register_jieba_analyzer(manager).has_value());
  auto analyzer = manager.get("jieba");
  ASSERT_TRUE(analyzer.has_value());
  EXPECT_EQ(drain(analyzer->token_stream("中文ABC")), (std::vector<Tok>{{"中文", 0, 6, 0, 2}, {"abc", 6, 9, 2, 3}}));
}

TEST_F(JiebaAnalyzerTest, ThreadsStartingTogetherShareOneSegmenter) {
  std::vector<const Segmenter*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = default_segmenter().value_or(nullptr); });
  for (auto& t : threads) t.join();
  for (const auto* s : seen) EXPECT_EQ(s, seen.front());
  EXPECT_NE(seen.front(), nullptr);
}

// Dictionary folders that the segmenter's own loader would abort the process on.
class SegmenterDictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kDictionaryFiles)
      dict_.write(name, read_whole_file(std::filesystem::path(FW_JIEBA_DICT_DIR) / name));
  }
  std::string load_error() {
    auto loaded = Segmenter::load(dict_.path());
    return loaded ? std::string() : loaded.error().message;
  }
  fw::testing::TempDir dict_;
};

TEST_F(SegmenterDictionaryTest, MissingOrDamagedFilesAreErrorsNamingTheFile) {
  struct Damage {
    const char* file;
    std::string content;  // empty: the file is removed
  };
  const Damage damages[] = {
      {"jieba.dict.utf8", ""},
      {"user.dict.utf8", ""},
      {"hmm_model.utf8", ""},
      {"jieba.dict.utf8", "北京 100 ns\n清华 50\n"},
      {"jieba.dict.utf8", "\n"},
      {"hmm_model.utf8", "#start\n-0.26 -3.14e+100 -3.14e+100 -1.46\n"},
      {"hmm_model.utf8", repeat("1 2 3 4\n", 5 * 8) + "a:1\nb:1\nc:1\nd:1,ef:2\n"},
  };
  for (const auto& d : damages) {
    SetUp();
    if (d.content.empty())
      std::filesystem::remove(dict_ / d.file);
    else
      dict_.write(d.file, d.content);
    const auto message = load_error();
    EXPECT_NE(message.find(d.file), std::string::npos) << d.file << ": " << message;
  }
}

TEST_F(SegmenterDictionaryTest, AFolderInPlaceOfAFileIsAnError) {
  std::filesystem::remove(dict_ / "hmm_model.utf8");
  std::filesystem::create_directory(dict_ / "hmm_model.utf8");
  EXPECT_NE(load_error().find("hmm_model.utf8"), std::string::npos);
}

}  // namespace
}  // namespace fw::fs::search
