// The segmenter's own dictionary and cut against the library's (its DictTrie with
// MixSegment, or QuerySegment in search mode, loaded from the same files): the same words,
// byte for byte, on real Chinese pages, random text and dictionaries with edge cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// The library's headers need its dictionary header first.
#include "cppjieba/DictTrie.hpp"
#include "cppjieba/HMMModel.hpp"
#include "cppjieba/MixSegment.hpp"
#include "cppjieba/QuerySegment.hpp"
#include "fs/search/segmenter.hpp"
#include "md_zh_fixture.hpp"
#include "test_support/temp_dir.hpp"
#include "utf8/utf8.hpp"

namespace fw::fs::search::segmenter_test {
namespace {

namespace stdfs = std::filesystem;

struct Word {
  size_t byte_from, byte_to, char_from, char_len;
  friend bool operator==(const Word&, const Word&) = default;
};

// The library's cut of a text, around its segments exactly as the segmenter splits the text:
// malformed UTF-8 dropped, the separators each a word of its own, the runs between them cut
// with the step for words missing from the dictionary on.
class LibrarySegmenter {
 public:
  explicit LibrarySegmenter(const stdfs::path& dir)
      : dict_((dir / "jieba.dict.utf8").string(), (dir / "user.dict.utf8").string()),
        model_((dir / "hmm_model.utf8").string()),
        mix_(&dict_, &model_),
        query_(&dict_, &model_) {}

  std::vector<Word> cut(std::string_view text, SegmentMode mode) const {
    constexpr cppjieba::Rune kBad = 0xFFFFFFFF;
    cppjieba::RuneStrArray runes;
    uint32_t chars = 0;
    for (size_t at = 0; at < text.size(); ++chars) {
      const auto d = utf8::decode(text, at);
      runes.push_back(cppjieba::RuneStr(d.code_point == utf8::kInvalid ? kBad : d.code_point,
                                        static_cast<uint32_t>(at), static_cast<uint32_t>(d.length), chars, 1));
      at += d.length;
    }
    const auto separator = [](cppjieba::Rune r) {
      return r == ' ' || r == '\t' || r == '\n' || r == 0xFF0C || r == 0x3002;
    };
    const auto& all = runes;
    std::vector<cppjieba::WordRange> ranges;
    for (auto it = all.begin(); it != all.end();) {
      if (it->rune == kBad) {
        ++it;
      } else if (separator(it->rune)) {
        ranges.emplace_back(it, it);
        ++it;
      } else {
        auto end = it;
        while (end != all.end() && end->rune != kBad && !separator(end->rune)) ++end;
        if (mode == SegmentMode::Search)
          query_.Cut(it, end, ranges, true);
        else
          mix_.Cut(it, end, ranges, true);
        it = end;
      }
    }
    std::vector<Word> words;
    for (const auto& r : ranges)
      words.push_back({r.left->offset, size_t{r.right->offset} + r.right->len, r.left->unicode_offset,
                       size_t{r.right->unicode_offset} - r.left->unicode_offset + 1});
    return words;
  }

 private:
  cppjieba::DictTrie dict_;
  cppjieba::HMMModel model_;
  cppjieba::MixSegment mix_;
  cppjieba::QuerySegment query_;
};

std::vector<Word> our_cut(const Segmenter& s, std::string_view text, SegmentMode mode, AsciiShortcut shortcut) {
  std::vector<SegmentWord> out;
  s.cut(text, mode, 0, 0, out, shortcut);
  std::vector<Word> words;
  for (const auto& w : out) words.push_back({w.byte_from, w.byte_to, w.char_from, w.char_len});
  return words;
}

std::string spelled(std::string_view text, const std::vector<Word>& words, size_t from) {
  std::string s;
  for (size_t i = from; i < std::min(words.size(), from + 8); ++i)
    s += "[" + std::string(text.substr(words[i].byte_from, words[i].byte_to - words[i].byte_from)) + "]";
  return s;
}

// Both modes, with the shortcut for plain ASCII runs on and off.
void expect_same_words(const Segmenter& ours, const LibrarySegmenter& theirs, std::string_view text) {
  for (const auto mode : {SegmentMode::Default, SegmentMode::Search}) {
    const auto expected = theirs.cut(text, mode);
    for (const auto shortcut : {AsciiShortcut::On, AsciiShortcut::Off}) {
      const auto got = our_cut(ours, text, mode, shortcut);
      if (got == expected) continue;
      size_t i = 0;
      while (i < got.size() && i < expected.size() && got[i] == expected[i]) ++i;
      ADD_FAILURE() << "mode " << (mode == SegmentMode::Search ? "search" : "default") << ", shortcut "
                    << (shortcut == AsciiShortcut::On ? "on" : "off") << ": words differ from word " << i
                    << "\n  ours:    " << spelled(text, got, i) << "\n  library: " << spelled(text, expected, i)
                    << "\n  text: " << text.substr(0, 300);
      return;
    }
  }
}

class SegmenterAgainstLibrary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ours_ = Segmenter::load(FW_JIEBA_DICT_DIR).value().release();
    theirs_ = new LibrarySegmenter(FW_JIEBA_DICT_DIR);
  }
  static void TearDownTestSuite() {
    delete ours_;
    delete theirs_;
  }
  static const Segmenter* ours_;
  static const LibrarySegmenter* theirs_;
};
const Segmenter* SegmenterAgainstLibrary::ours_ = nullptr;
const LibrarySegmenter* SegmenterAgainstLibrary::theirs_ = nullptr;

// The pages kept with the tests, and the shared fixtures' 92 pages where they are present
// beside the project.
TEST_F(SegmenterAgainstLibrary, RealChinesePagesGiveTheSameWords) {
  const stdfs::path folders[] = {stdfs::path(FW_SOURCE_DIR) / "tests/backend/data/md-zh",
                                 stdfs::path(FW_SOURCE_DIR) / "../shared/fixtures/md-zh"};
  for (const auto& folder : folders) {
    if (!stdfs::is_directory(folder)) continue;
    for (const auto& entry : stdfs::directory_iterator(folder)) {
      SCOPED_TRACE(entry.path().string());
      expect_same_words(*ours_, *theirs_, read_whole_file(entry.path()));
    }
  }
}

// Pieces of text a random string is made of: dictionary words and characters, characters
// the dictionary lacks (rare and beyond the Basic Multilingual Plane), the user dictionary's
// words, ASCII words the dictionary holds ("C++", "AT&T"), digits, punctuation, separators
// and malformed UTF-8.
const std::vector<std::string> kPieces = {
    "的", "中", "国", "人", "北京", "大学", "北京大学", "研究", "研究生", "生命", "命", "起源", "中华人民共和国",
    "我", "来到", "清华", "华大", "南京市", "长江大桥", "市长", "江", "大", "桥", "云计算", "蓝翔", "区块链",
    "韩玉鉴赏", "韩", "翔", "㶵", "龥", "𠀀", "𪚥", "々", "〇", "ｱ", "Ａ", "a", "Z", "abc", "C++", "c#", "AT&T",
    "x1", "2", "3.14", "..", "+", "&", "_", "-", "@", "，", "。", "、", "！", "？", "“", "”", "（", "）", "：",
    "；", "《", "》", " ", "\t", "\n", "\r", "\xFF", "\x80", "\xE4\xB8", "\xF0\x9F", "\xC0\xAF", "\xED\xA0\x80",
    "😀", "é", "ß", "Ω"};

TEST_F(SegmenterAgainstLibrary, RandomTextsGiveTheSameWords) {
  std::mt19937 random(20261217);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const size_t pieces = random() % 40;
    for (size_t i = 0; i < pieces; ++i) text += kPieces[random() % kPieces.size()];
    expect_same_words(*ours_, *theirs_, text);
    if (HasFailure()) return;
  }
}

// A thread keeps its cutting buffers from one text to the next and lets them go after a run
// far longer than a sentence: short texts cut before and after such a run, and the run
// itself, still give the library's words.
TEST_F(SegmenterAgainstLibrary, ShortTextsAroundAVeryLongRunGiveTheSameWords) {
  std::string long_run;
  std::mt19937 random(7);
  while (long_run.size() < 30000) {
    const std::string& piece = kPieces[random() % kPieces.size()];
    const bool separates = piece == " " || piece == "\t" || piece == "\n" || piece == "，" || piece == "。";
    if (!separates && utf8::is_valid(piece)) long_run += piece;
  }
  const std::string short_texts[] = {"我来到北京清华大学", "中华人民共和国 AT&T，研究生命起源。", "韩玉鉴赏"};
  for (const auto& text : short_texts) expect_same_words(*ours_, *theirs_, text);
  expect_same_words(*ours_, *theirs_, long_run);
  for (const auto& text : short_texts) expect_same_words(*ours_, *theirs_, text);
  expect_same_words(*ours_, *theirs_, long_run.substr(0, 4000) + "\n" + short_texts[0]);
}

// A whole corpus compared by hand (it is too large for the test run):
//   FW_SEGMENTER_CORPUS=FILE_OR_FOLDER[:...] backend_fs_search_test --gtest_filter='*Corpus*'
// A file is cut in pieces of whole lines of about 64 KiB; a folder, file by file.
TEST_F(SegmenterAgainstLibrary, CorpusNamedInTheEnvironmentGivesTheSameWords) {
  const char* named = std::getenv("FW_SEGMENTER_CORPUS");
  if (named == nullptr) GTEST_SKIP() << "FW_SEGMENTER_CORPUS is not set";
  std::vector<stdfs::path> files;
  std::stringstream paths(named);
  for (std::string p; std::getline(paths, p, ':');) {
    if (stdfs::is_directory(p))
      for (const auto& e : stdfs::recursive_directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path());
    if (stdfs::is_regular_file(p)) files.push_back(p);
  }
  size_t bytes = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    std::ifstream in(file, std::ios::binary);
    std::string piece;
    for (std::string line; std::getline(in, line) || !piece.empty();) {
      piece += line + "\n";
      if (piece.size() < 64 * 1024 && in) continue;
      expect_same_words(*ours_, *theirs_, piece);
      if (HasFailure()) return;
      bytes += piece.size();
      piece.clear();
      if (!in) break;
    }
  }
  std::printf("compared %zu files, %.1f MB\n", files.size(), bytes / 1e6);
}

// Dictionaries written for one case each, with the real model, against the library loading
// the same files.
class SegmenterDictionaryEdges : public ::testing::Test {
 protected:
  void write(const std::string& main, const std::string& user) {
    dir_.write("jieba.dict.utf8", main);
    dir_.write("user.dict.utf8", user);
    dir_.write("hmm_model.utf8", read_whole_file(stdfs::path(FW_JIEBA_DICT_DIR) / "hmm_model.utf8"));
  }
  fw::testing::TempDir dir_;
};

const std::string kSmallMain =
    "北京 300 ns\n大学 200 n\n北京大学 100 nt\n研究 150 vn\n研究生 40 n\n生命 120 n\n起源 60 n\n"
    "命 20 n\n的 1000 uj\n中 500 f\n国 300 n\n中国 400 ns\n人 600 n\nC++ 10 nz\n";

std::string repeated(std::string_view piece, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; ++i) s += piece;
  return s;
}

TEST_F(SegmenterDictionaryEdges, EdgeDictionariesGiveTheLibrarysWords) {
  struct Case {
    const char* name;
    std::string main, user;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {"a word given twice in the main dictionary: the later line holds, both count in the total",
       kSmallMain + "北京 2 ns\n大学 9000 n\n", "", {"北京大学的研究生", "北京的大学生命起源"}},
      {"a user word overriding a main word", kSmallMain, "北京大学 1 nt\n研究生命\n", {"北京大学的研究生命起源"}},
      {"one-character user words are never handed to the step for unknown words", kSmallMain,
       "京\n学 5 n\n澳 x\n", {"北京大学澳门学京", "京学澳", "西京东学南澳"}},
      {"user lines of one, two, three and four fields; blank lines; an empty frequency", kSmallMain,
       "起源的\n\n命起 nz\n国人 3 n\n人的 1 2 3\n中国人  n\n \n", {"生命起源的中国人的起源", "国人的中国人"}},
      {"words the loader cannot decode", kSmallMain + "\xF8\x88 7 x\n研\xE4\xB8 5 n\n",
       "\xFF\xFF 1 n\n究\xE4 n\n", {"研究生\xF8\x88", "研\xE4\xB8研究"}},
      {"a line the loader cannot decode counts in the total with the frequency of the line before",
       "甲 100 n\n乙 100 n\n甲乙 1 n\n\xF8\x88 100000 x\n", "甲\n乙\n", {"甲乙", "乙甲乙甲"}},
      {"a line with an empty word counts in the total",
       "甲 100 n\n乙 100 n\n丙 100 n\n丁 100 n\n甲乙 1 n\n 100000 x\n\xF8 1 x\n",
       "甲\n乙\n", {"甲乙", "乙甲乙甲"}},
      {"ASCII words of letters and digits alone, beside ones with marks", kSmallMain + "abc 30 n\nx1 30 n\n",
       "Go\nq+a 5 n\n",
       {"xabcx abc ab c abcabc", "x1y x1 x12 1x1 Gopher Go go", "q+a q+ab qq+a", "abc中国x1人Go"}},
      {"a word of 512 characters is found, one of 513 is not", kSmallMain + repeated("甲", 512) + " 5 n\n" +
           repeated("乙", 513) + " 5 n\n", repeated("丙", 600) + "\n乙\n",
       {repeated("甲", 512), repeated("甲", 600), repeated("乙", 513) + "中国", repeated("丙", 600)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.main, c.user);
    auto ours = Segmenter::load(dir_.path());
    ASSERT_TRUE(ours.has_value()) << ours.error().message;
    const LibrarySegmenter theirs(dir_.path());
    for (const auto& text : c.texts) expect_same_words(**ours, theirs, text);
  }
}

// The model's characters beyond the Basic Multilingual Plane are looked up apart from the
// others; the standard model has none, so this one gets three.
TEST_F(SegmenterDictionaryEdges, ModelCharactersBeyondThePlaneGiveTheLibrarysWords) {
  write(kSmallMain, "");
  std::istringstream model(read_whole_file(stdfs::path(FW_JIEBA_DICT_DIR) / "hmm_model.utf8"));
  // Content lines 5 to 8 are the emission weights of the states B, E, M and S.
  const char* added[] = {",\U00020000:-0.5", ",\U00020001:-0.5", "", ",\U00020002:-0.2,\U00020000:-9.0"};
  std::string edited;
  size_t content = 0;
  for (std::string line; std::getline(model, line);) {
    if (!line.empty() && !line.starts_with("#")) {
      if (content >= 5 && content < 9) line += added[content - 5];
      ++content;
    }
    edited += line + "\n";
  }
  ASSERT_GE(content, 9u);
  dir_.write("hmm_model.utf8", edited);
  auto ours = Segmenter::load(dir_.path());
  ASSERT_TRUE(ours.has_value()) << ours.error().message;
  const LibrarySegmenter theirs(dir_.path());
  for (const std::string text : {"\U00020000\U00020001\U00020002\U00020000\U00020001", "\U00020002\U00020002\U00020000",
                                  "\U00020000\U00020001\u7532\u4e59\U00020002\U00020003\U00020000\U00020001"}) {
    expect_same_words(**ours, theirs, text);
  }
}

// The search for the labels of unknown characters tries, before each state, only the states
// the standard model lets it follow; models whose states follow each other otherwise must
// still be searched in full.
TEST_F(SegmenterDictionaryEdges, ModelsOtherThanTheStandardOneGiveTheLibrarysWords) {
  struct Case {
    const char* name;
    size_t content_line;  // 0: the start weights, 1 to 4: the transitions from B, E, M, S
    std::string from, to;
  };
  const std::vector<Case> cases = {
      {"B may follow B", 1, "-3.14e+100 -0.510825623765990 -0.916290731874155", "-0.05 -4.0 -4.0"},
      {"every state may follow every other", 0, "", ""},
      {"E may follow E, by a weight above 0", 2, "-0.5897149736854513 -3.14e+100", "-0.5897149736854513 2.5"},
  };
  const std::string standard = read_whole_file(stdfs::path(FW_JIEBA_DICT_DIR) / "hmm_model.utf8");
  const std::vector<std::string> texts = {
      "他来到了网易杭研大厦，小明硕士毕业于中国科学院计算所，后在日本京都大学深造",
      "鍀鎝鎯鏾鐓，㶵龥𠀀𪚥々〇，赵钱孙李周吴郑王冯陈褚卫蒋沈韩杨",
      "朱秦尤许何吕施张孔曹严华金魏陶姜戚谢邹喻柏水窦章云苏潘葛奚范彭郎鲁韦昌马苗凤花方俞任袁柳"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream model(standard);
    std::string edited;
    size_t content = 0;
    for (std::string line; std::getline(model, line);) {
      if (!line.empty() && !line.starts_with("#")) {
        if (content == c.content_line && !c.from.empty()) {
          const size_t at = line.find(c.from);
          ASSERT_NE(at, std::string::npos) << line;
          line.replace(at, c.from.size(), c.to);
        }
        if (c.from.empty() && content >= 1 && content <= 4) {
          for (size_t at; (at = line.find("-3.14e+100")) != std::string::npos;) line.replace(at, 10, "-0.25");
        }
        ++content;
      }
      edited += line + "\n";
    }
    write(kSmallMain, "");
    dir_.write("hmm_model.utf8", edited);
    auto ours = Segmenter::load(dir_.path());
    ASSERT_TRUE(ours.has_value()) << ours.error().message;
    const LibrarySegmenter theirs(dir_.path());
    for (const auto& text : texts) expect_same_words(**ours, theirs, text);
  }
}

// A character followed, in the dictionary, by many others (as the common ones are) has its
// next characters found by a guess from their values: characters below, at, between and
// above those it is followed by, spread unevenly, must give the library's words.
TEST_F(SegmenterDictionaryEdges, LongListsOfNextCharactersGiveTheLibrarysWords) {
  std::vector<char32_t> next = {U'a', U'z', U'\u00e9'};
  for (char32_t c = 0x4E00; c < 0x4E00 + 60; c += 1) next.push_back(c);            // a dense stretch
  for (char32_t c = 0x7000; c < 0x9F00; c += 0x301) next.push_back(c);            // a sparse one
  for (char32_t c : {U'\u9FA5', U'\U00020000', U'\U0002A6D6'}) next.push_back(c);  // the last ones
  std::string main = kSmallMain;
  for (const char32_t c : next) {
    std::string word = "\u7532";  // 甲
    utf8::append(word, c);
    main += word + " 50 n\n";
  }
  write(main, "");
  auto ours = Segmenter::load(dir_.path());
  ASSERT_TRUE(ours.has_value()) << ours.error().message;
  const LibrarySegmenter theirs(dir_.path());
  std::vector<char32_t> probes = next;
  for (const char32_t c : {U'A', U'\u4DFF', U'\u4E3C', U'\u4E3D', U'\u7001', U'\u9F00', U'\u9FA6', U'\U0001FFFF',
                           U'\U00020001', U'\U0002A6D7', U'\U0010FFFF'})
    probes.push_back(c);
  std::string text;
  for (const char32_t c : probes) {
    text += "\u7532";
    utf8::append(text, c);
    text += "\u3002";  // a separator: each pair is a run of its own
  }
  expect_same_words(**ours, theirs, text);
  for (const char32_t c : probes) {
    std::string pair = "\u7532";
    utf8::append(pair, c);
    expect_same_words(**ours, theirs, pair);
  }
}

TEST_F(SegmenterDictionaryEdges, UserWordsAndLongWordsChangeTheCut) {
  // The library agrees (above); these pin what the agreement means, so a change to both
  // sides at once cannot pass unseen.
  const auto words_of = [&](std::string_view text) {
    auto s = Segmenter::load(dir_.path());
    std::vector<std::string> out;
    for (const auto& w : our_cut(**s, text, SegmentMode::Default, AsciiShortcut::On))
      out.emplace_back(text.substr(w.byte_from, w.byte_to - w.byte_from));
    return out;
  };
  write(kSmallMain, "");
  EXPECT_EQ(words_of("北京大学"), (std::vector<std::string>{"北京大学"}));
  write(kSmallMain, "北京大学 1 nt\n");
  EXPECT_EQ(words_of("北京大学"), (std::vector<std::string>{"北京", "大学"}));
  // "乙" alone is a user word, so that the characters of a word not found stay apart.
  write(kSmallMain + repeated("甲", 512) + " 5 n\n" + repeated("乙", 513) + " 5 n\n", "乙\n");
  EXPECT_EQ(words_of(repeated("甲", 512)), (std::vector<std::string>{repeated("甲", 512)}));
  EXPECT_EQ(words_of(repeated("乙", 513)), std::vector<std::string>(513, "乙"));
}

TEST_F(SegmenterDictionaryEdges, UndecodableLinesBeforeTheFirstWordAreLeftOut) {
  // The library's loader would count them with a frequency it never set.
  const std::string text = "北京大学的研究生命起源中国人";
  write(kSmallMain, "");
  const auto expected = our_cut(*Segmenter::load(dir_.path()).value(), text, SegmentMode::Search, AsciiShortcut::On);
  write("\xF8\x88 1 x\n\xFF 7 x\n" + kSmallMain, "");
  EXPECT_EQ(our_cut(*Segmenter::load(dir_.path()).value(), text, SegmentMode::Search, AsciiShortcut::On), expected);
  write("\xF8\x88 1 x\n", "");
  EXPECT_NE(Segmenter::load(dir_.path()).error().message.find("jieba.dict.utf8"), std::string::npos);
}

TEST_F(SegmenterDictionaryEdges, AFolderWhoseNameHoldsSemicolonsAndBarsLoads) {
  // The library's loader splits the user dictionary's path at ';' and '|' and aborts the
  // process on the pieces; ours opens the file by its name.
  const auto folder = dir_.path() / "dict;1|2";
  stdfs::create_directory(folder);
  for (const char* name : kDictionaryFiles) stdfs::copy_file(stdfs::path(FW_JIEBA_DICT_DIR) / name, folder / name);
  auto loaded = Segmenter::load(folder);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  EXPECT_EQ(our_cut(**loaded, "区块链", SegmentMode::Default, AsciiShortcut::On), (std::vector<Word>{{0, 9, 0, 3}}));
}

}  // namespace
}  // namespace fw::fs::search::segmenter_test
