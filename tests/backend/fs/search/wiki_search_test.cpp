// The wiki search over a real wiki folder and index: ranking, snippets, Chinese queries,
// hostile query text, and the page commands keeping the results current.
#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <thread>

#include "fs/index_updates.hpp"
#include "fs/search/segmenter.hpp"
#include "fs/search/wiki_index.hpp"
#include "fs/search/wiki_search.hpp"
#include "md_zh_fixture.hpp"
#include "support/wiki_fixture.hpp"
#include "test_support/temp_dir.hpp"

namespace fw::fs::search {
namespace {

namespace stdfs = std::filesystem;

// Runs queries against a real index in a temporary wiki folder and checks which pages come back,
// in what order and with what snippets. The first fixture writes its pages straight to disk, so a
// test that adds pages has to call rebuild_index before it searches. The second goes through the
// page commands and waits for their updates to become visible. The tests of the first fixture
// share the pages written in SetUp, and their exact hit counts depend on the wording of those
// pages.
class WikiSearchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { set_dictionary_dir(FW_JIEBA_DICT_DIR); }

  void SetUp() override {
    write("rust.md", "Rust is a systems programming language. Ownership and borrowing keep memory safe.");
    write("python.md", "Python is a programming language with dynamic typing.");
    // The body leaves out the word in the file name, so a search for ownership can match this page
    // through its title alone.
    write("Ownership.md", "Nothing here repeats the title.");
    write("html.md", "<script>alert(1)</script> borrowing & \"quotes\"");
    write("bad.md", std::string("\xFF\xFE not text"));
    write("zh/sso.md", md_zh_fixture("dromara__Sa-Token__sa-token-doc_fun_sso-vs-oauth2.md"));
    write("zh/rocketmq.md", md_zh_fixture("apache__rocketmq__docs_cn_README.md"));
    ASSERT_TRUE(rebuild_index(wiki()).has_value());
  }

  void write(const std::string& relative, const std::string& text) {
    stdfs::create_directories((wiki_ / relative).parent_path());
    wiki_.write(relative, text);
  }
  std::string wiki() const { return wiki_.path().string(); }
  std::string page(const std::string& relative) const { return (wiki_ / relative).string(); }

  // A failed search is reported with its query but does not stop the test; the caller then gets an
  // empty list and goes on with that.
  std::vector<SearchResult> search(const std::string& query) {
    auto hits = grep_wiki(wiki(), query);
    EXPECT_TRUE(hits.has_value()) << query << ": " << (hits ? "" : hits.error().message);
    return hits ? std::move(*hits) : std::vector<SearchResult>{};
  }
  // The pointer leads into the caller's vector, so that vector must outlive it and stay unchanged.
  // A page that was not found gives nullptr, hence the ASSERT_NE before each use.
  const SearchResult* hit(const std::vector<SearchResult>& hits, const std::string& relative) {
    for (const auto& h : hits)
      if (h.path == page(relative)) return &h;
    return nullptr;
  }

  fw::testing::TempDir wiki_;
};

// Equal scores pass, and a list of no or one hit passes without a comparison because the loop
// starts at the second.
void expect_best_first(const std::vector<SearchResult>& hits) {
  for (size_t i = 1; i < hits.size(); ++i) EXPECT_GE(hits[i - 1].score, hits[i].score) << i;
}

TEST_F(WikiSearchTest, EnglishWordFindsItsPagesWithTheWordInBold) {
  const auto hits = search("ownership");
  ASSERT_EQ(hits.size(), 2u);
  expect_best_first(hits);
  const auto* rust = hit(hits, "rust.md");
  ASSERT_NE(rust, nullptr);
  EXPECT_EQ(rust->name, "rust");
  EXPECT_EQ(rust->relative_path, "rust.md");
  EXPECT_NE(rust->snippet.find("<b>Ownership</b>"), std::string::npos) << rust->snippet;
  EXPECT_GT(rust->score, 0);
}

TEST_F(WikiSearchTest, TitleOnlyMatchComesWithAnEmptySnippet) {
  const auto hits = search("ownership");
  const auto* owner = hit(hits, "Ownership.md");
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(owner->snippet, "");
}

TEST_F(WikiSearchTest, CaseOfTheQueryDoesNotMatter) {
  const auto lower = search("programming language");
  const auto upper = search("PROGRAMMING Language");
  ASSERT_EQ(lower.size(), 2u);
  ASSERT_EQ(upper.size(), lower.size());
  for (size_t i = 0; i < lower.size(); ++i) {
    EXPECT_EQ(upper[i].path, lower[i].path);
    // The scores are compared exactly, which holds only if both spellings become the same words
    // before scoring.
    EXPECT_EQ(upper[i].score, lower[i].score);
  }
}

TEST_F(WikiSearchTest, AnyWordMatchesAndPagesWithMoreWordsRankFirst) {
  const auto hits = search("rust python borrowing");
  // rust.md holds rust and borrowing, python.md only python, html.md only borrowing: three pages
  // with at least one of the words, and the one with two comes first.
  ASSERT_EQ(hits.size(), 3u);
  expect_best_first(hits);
  EXPECT_EQ(hits[0].path, page("rust.md"));
}

TEST_F(WikiSearchTest, ChineseQueryWithoutSpacesIsCutIntoItsWords) {
  const auto hits = search("单点登录认证");
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits[0].path, page("zh/sso.md"));
  EXPECT_EQ(hits[0].relative_path, "zh/sso.md");
  EXPECT_NE(hits[0].snippet.find("<b>"), std::string::npos) << hits[0].snippet;

  const auto arch = search("架构设计");
  ASSERT_EQ(arch.size(), 1u);
  EXPECT_EQ(arch[0].path, page("zh/rocketmq.md"));
  // Snippets count bytes: about 150 of them, some 50 Chinese characters, plus the marks.
  const std::string& s = arch[0].snippet;
  EXPECT_NE(s.find("<b>架构</b>"), std::string::npos) << s;
  // One pair of bold marks takes 7 bytes, so the limit of 150 + 30 * 7 = 360 bytes leaves room for
  // thirty marked words.
  EXPECT_LT(s.size(), 150u + 30 * 7);
}

TEST_F(WikiSearchTest, SnippetsCarryOnlyBoldMarksAndEscapedText) {
  const auto hits = search("borrowing");
  const auto* h = hit(hits, "html.md");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->snippet.find("<script>"), std::string::npos) << h->snippet;
  EXPECT_NE(h->snippet.find("&lt;script&gt;"), std::string::npos) << h->snippet;
  EXPECT_NE(h->snippet.find("&amp;"), std::string::npos) << h->snippet;
  EXPECT_NE(h->snippet.find("<b>borrowing</b>"), std::string::npos) << h->snippet;
}

TEST_F(WikiSearchTest, PageThatIsNotTextIsFoundByItsTitle) {
  const auto hits = search("bad");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].path, page("bad.md"));
  EXPECT_EQ(hits[0].snippet, "");
}

TEST_F(WikiSearchTest, AtMostFiftyHitsTheBestOnes) {
  for (int i = 0; i < 60; ++i) write("many/" + std::to_string(i) + ".md", "common " + std::string(i % 5 + 1, 'x') + " common");
  ASSERT_TRUE(rebuild_index(wiki()).has_value());
  const auto hits = search("common");
  ASSERT_EQ(hits.size(), kMaxHits);
  expect_best_first(hits);
}

TEST_F(WikiSearchTest, SnippetOfAVeryLongPageComesFromItsBeginning) {
  std::string filler;
  while (filler.size() <= kSnippetSourceBytes) filler += "filler words of a long page\n";
  // The filler alone is longer than kSnippetSourceBytes, so quagga lies past that many bytes while
  // okapi lies at the very start.
  write("long.md", "okapi at the start\n" + filler + "quagga only at the end\n");
  ASSERT_TRUE(rebuild_index(wiki()).has_value());
  const auto early = search("okapi");
  ASSERT_EQ(early.size(), 1u);
  EXPECT_NE(early[0].snippet.find("<b>okapi</b>"), std::string::npos) << early[0].snippet;
  const auto late = search("quagga");
  ASSERT_EQ(late.size(), 1u);  // found all the same, by the whole page's text
  EXPECT_EQ(late[0].snippet, "");
}

// A long page's snippet is cut only around where the query's words occur: the word must
// still be found deep inside, in any ASCII case, and past places where it is only part of
// a longer word; where the words gather, rather than where the first one occurs.
TEST_F(WikiSearchTest, SnippetOfAWordDeepInsideALongPage) {
  std::string filler;
  while (filler.size() < 200'000) filler += "filler words of a long page\n";
  // A filler line is 28 bytes, so the loop stops after 7143 lines at 200004 bytes, and the
  // searched words lie that deep.
  write("deep.md", filler + "the Okapi & <quagga> live here\n" + filler);
  // zebroids comes first but is a longer word; zebroid by itself stands only after a second
  // filler, so a plain substring search would stop at the wrong place.
  write("inside.md", filler + "zebroids quaggaland " + filler + "one zebroid ends here\n");
  write("zh.md", std::string(20'000, 'x') + "\n" + md_zh_fixture("apache__rocketmq__docs_cn_README.md"));
  // The first wildebeest stands alone and the second has gnu beside it, so a snippet cut at the
  // first occurrence would miss the expected text.
  write("cluster.md", filler + "one wildebeest\n" + filler + "a gnu and a wildebeest graze\n" + filler);
  write("digits.md", filler + "model 42quokka here\n" + filler);  // the analyzer reads 42, quokka
  ASSERT_TRUE(rebuild_index(wiki()).has_value());
  const struct {
    std::string query, page, expected;
  } cases[] = {
      {"okapi", "deep.md", "<b>Okapi</b>"},
      {"QUAGGA", "deep.md", "<b>quagga</b>"},
      {"zebroid", "inside.md", "<b>zebroid</b>"},
      {"消息", "zh.md", "<b>消息</b>"},
      {"wildebeest gnu", "cluster.md", "<b>gnu</b> and a <b>wildebeest</b>"},  // where both words are
      {"quokka", "digits.md", "42<b>quokka</b>"},
  };
  for (const auto& c : cases) {
    const auto hits = search(c.query);
    const auto* h = hit(hits, c.page);
    ASSERT_NE(h, nullptr) << c.query;
    EXPECT_NE(h->snippet.find(c.expected), std::string::npos) << c.query << ": " << h->snippet;
    // The 64 extra bytes are for marks and escapes. Around Okapi in deep.md one pair of marks adds
    // 7 bytes, and escaping &, < and > adds 4, 3 and 3, which makes 17.
    EXPECT_LE(h->snippet.size(), kSnippetBytes + 64) << c.query;
  }
}

TEST_F(WikiSearchTest, AnyTypedTextGivesResultsOrNothingNeverAnError) {
  const std::string long_query(10'000, 'a');
  std::string mixed;
  // Each round adds 22 bytes and opens a parenthesis that is never closed: 44000 bytes and 2000
  // open levels for a parser that takes the query as syntax.
  for (int i = 0; i < 2'000; ++i) mixed += "rust OR (python \"AND\" ";
  const std::string texts[] = {
      "!!! ??? ...", "AND OR NOT", "\"unbalanced", "(((rust", "rust)))", "title:rust", "name:rust body:python",
      "a:b:c", "+rust -python", "rust^2", "rust~2", "[a TO z]", "{a TO z}", "*", "rus*", "/ru.t/", "IN [a b]",
      "\x01\x02\x7f", "rust\tpython\n", long_query, mixed, "\\", "\"\"", "-", ":", "𝔘𝔫𝔦𝔠𝔬𝔡𝔢", "中文\"引号"};
  for (const auto& text : texts) {
    // Called directly because the search helper prints the whole query on a failure, which could
    // be 44000 bytes here.
    auto hits = grep_wiki(wiki(), text);
    EXPECT_TRUE(hits.has_value()) << text.substr(0, 40) << ": " << (hits ? "" : hits.error().message);
  }
  EXPECT_TRUE(search("!!! ???").empty());
  EXPECT_FALSE(search("title:rust").empty());  // words joined by the analyzer: "title rust"
}

// The file store's page commands keep the index current.
class SearchCommandsTest : public fw::testing::WikiTest {
 protected:
  void SetUp() override {
    WikiTest::SetUp();
    set_dictionary_dir(FW_JIEBA_DICT_DIR);
    fs::set_index_updates(nullptr);  // the real index, not the recorder
    put("first.md", "an aardvark lives here");
    ASSERT_TRUE(rebuild_index(wiki().string()).has_value());
  }

  std::string search(const std::string& query) {
    return call("search_pages", {{"dir", fw::testing::J(wiki().string())}, {"query", fw::testing::J(query)}});
  }
  // The reader follows commits on its own, shortly after them.
  bool eventually_finds(const std::string& query, const std::string& part) {
    // steady_clock is not moved by changes to the system time. The ten seconds are used up only
    // when the text does not turn up; otherwise the loop ends at the first answer that contains
    // it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      if (search(query).find(part) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

TEST_F(SearchCommandsTest, ResultsFollowWritesRenamesAndDeletes) {
  using fw::testing::J;
  const auto first = search("aardvark");
  EXPECT_TRUE(first.starts_with("ok:[{\"path\":\"" + w("first.md") + "\",\"name\":\"first\",\"relative_path\":\"first.md\","
                                "\"snippet\":\"an <b>aardvark</b> lives here\",\"score\":"))
      << first;

  ASSERT_EQ(call("write_page", {{"path", J(w("sub/new.md"))}, {"content", J("a zebra appears")}}), "ok:null");
  // A page indexed through write_page has its bare file name as relative path, new.md for
  // sub/new.md, while a rebuild gives the path from the wiki folder, as with zh/sso.md above.
  EXPECT_TRUE(eventually_finds("zebra", "\"relative_path\":\"new.md\""));

  ASSERT_EQ(call("rename_page", {{"oldPath", J(w("sub/new.md"))}, {"newPath", J(w("sub/renamed.md"))}}), "ok:null");
  EXPECT_TRUE(eventually_finds("zebra", w("sub/renamed.md")));
  // One search is enough because the wait above has already seen the renamed page; the old path
  // must be gone by then.
  EXPECT_EQ(search("zebra").find(w("sub/new.md")), std::string::npos);

  ASSERT_EQ(call("delete_page", {{"path", J(w("sub/renamed.md"))}}), "ok:null");
  EXPECT_TRUE(eventually_finds("zebra", "ok:[]"));
}

// Only the page commands keep the index current: a folder removed with its pages leaves
// their documents behind, found at paths that no longer exist, until the next rebuild.
TEST_F(SearchCommandsTest, PagesOfADeletedFolderAreFoundUntilTheNextRebuild) {
  using fw::testing::J;
  put("dir/p.md", "a wombat inside");
  put("dir/deeper/q.md", "another wombat");
  ASSERT_TRUE(rebuild_index(wiki().string()).has_value());
  const auto before = search("wombat");
  ASSERT_NE(before.find(w("dir/p.md")), std::string::npos) << before;
  ASSERT_NE(before.find(w("dir/deeper/q.md")), std::string::npos) << before;

  ASSERT_EQ(call("delete_folder", {{"path", J(w("dir"))}}), "ok:null");
  ASSERT_FALSE(has("dir"));
  EXPECT_EQ(search("wombat"), before);

  ASSERT_TRUE(rebuild_index(wiki().string()).has_value());
  EXPECT_EQ(search("wombat"), "ok:[]");
  EXPECT_NE(search("aardvark").find(w("first.md")), std::string::npos);
}

TEST_F(SearchCommandsTest, FolderOutsideTheWikiIsRefused) {
  fw::testing::TempDir elsewhere;
  const auto answer =
      call("search_pages", {{"dir", fw::testing::J(elsewhere.path().string())}, {"query", fw::testing::J("x")}});
  EXPECT_TRUE(answer.starts_with("err:")) << answer;
  // The refusal has to come before an index is created, or the foreign folder would be left with
  // an index folder in it.
  EXPECT_FALSE(stdfs::exists(elsewhere.path() / kIndexFolderName));
}

TEST_F(SearchCommandsTest, ScoreIsTheShortestDecimalOfItsFloat) {
  const auto answer = search("aardvark");
  const auto at = answer.find("\"score\":");
  ASSERT_NE(at, std::string::npos) << answer;
  // The key with its quotes and colon is 8 characters long and score is the last field of a hit,
  // so the number runs from at + 8 up to the closing brace.
  const std::string score = answer.substr(at + 8, answer.find('}', at) - at - 8);
  const float value = std::stof(score);
  char shortest[32];
  // to_chars writes the fewest characters that read back as the same float and adds no terminating
  // zero, so the string is built from the range.
  const auto end = std::to_chars(shortest, shortest + sizeof shortest, value).ptr;
  // Comparing as double tells apart texts that give the same float: 0.1 and 0.10000000149011612
  // are equal as floats but differ here.
  EXPECT_EQ(std::stod(score), std::stod(std::string(shortest, end))) << score;
  EXPECT_LE(score.size(), std::string(shortest, end).size() + 2) << score;  // "1.0" for "1"
}

}  // namespace
}  // namespace fw::fs::search
