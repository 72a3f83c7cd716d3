// The wiki index and search given more than a wiki usually holds: a huge page, a page of
// countless distinct words, a folder of many pages, and a wiki folder full of things that
// are not the index's to touch. Each must give results or an error, never a crash or a hang.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "folder_snapshot.hpp"
#include "fs/search/segmenter.hpp"
#include "fs/search/wiki_index.hpp"
#include "fs/search/wiki_search.hpp"
#include "test_support/temp_dir.hpp"

namespace fw::fs::search {
namespace {

namespace stdfs = std::filesystem;

class BadInputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { set_dictionary_dir(FW_JIEBA_DICT_DIR); }

  void SetUp() override { stdfs::create_directories(wiki_); }

  // Thousands of pages are written here: one system call each, not a stream.
  void write(const std::string& relative, const std::string& text) const {
    const stdfs::path file = wiki_ / relative;
    stdfs::create_directories(file.parent_path());
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << relative;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size())) << relative;
    ::close(fd);
  }
  std::string wiki() const { return wiki_.string(); }

  std::vector<SearchResult> search(const std::string& query) const {
    auto hits = grep_wiki(wiki(), query);
    EXPECT_TRUE(hits.has_value()) << query << ": " << (hits ? "" : hits.error().message);
    return hits ? std::move(*hits) : std::vector<SearchResult>{};
  }
  static std::vector<std::string> relative_paths(const std::vector<SearchResult>& hits) {
    std::vector<std::string> out;
    for (const auto& h : hits) out.push_back(h.relative_path);
    return out;
  }

  static uint64_t documents_in_index() {
    IndexStateReader reading;
    EXPECT_NE(reading.state(), nullptr);
    if (!reading.state()) return 0;
    uint64_t n = 0;
    for (const auto& segment : reading.state()->reader.searcher().segment_readers()) n += segment.num_docs();
    return n;
  }

  fw::testing::TempDir root_;
  stdfs::path wiki_ = root_.path() / "wiki";
};

// A distinct word made only of letters, so the analyzer keeps it as one token.
std::string word(int i) {
  std::string w = "zq";
  do {
    w += static_cast<char>('a' + i % 26);
    i /= 26;
  } while (i > 0);
  return w;
}

TEST_F(BadInputTest, HugePageIsIndexedWholeAndFoundByWordsAnywhereInIt) {
  constexpr size_t kHalf = 25u << 20;
  const std::string line = "the quick brown fox jumps over the lazy dog 中文分词测试 lines of a long page\n";
  std::string body;
  body.reserve(2 * kHalf + 4096);
  body += "okapi at the start\n";
  while (body.size() < kHalf) body += line;
  body += "quagga in the middle\n";
  while (body.size() < 2 * kHalf) body += line;
  body += "zebroid at the end\n";
  write("huge.md", body);
  write("small.md", "okapi small");
  ASSERT_TRUE(rebuild_index(wiki()).has_value());
  EXPECT_EQ(documents_in_index(), 2u);

  const struct {
    std::string query;
    std::vector<std::string> pages;
    std::string snippet_part;  // in huge.md's snippet; "" for an empty snippet
  } cases[] = {
      {"okapi", {"huge.md", "small.md"}, "<b>okapi</b> at the start"},
      {"fox", {"huge.md"}, "<b>fox</b>"},
      {"分词", {"huge.md"}, "<b>分词</b>"},
      // Found by the whole text; the snippet comes from the page's first MiB only.
      {"quagga", {"huge.md"}, ""},
      {"zebroid", {"huge.md"}, ""},
  };
  for (const auto& c : cases) {
    const auto hits = search(c.query);
    auto found = relative_paths(hits);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.pages) << c.query;
    for (const auto& h : hits) {
      if (h.relative_path != "huge.md") continue;
      if (c.snippet_part.empty()) {
        EXPECT_EQ(h.snippet, "") << c.query;
      } else {
        EXPECT_NE(h.snippet.find(c.snippet_part), std::string::npos) << c.query << ": " << h.snippet;
        EXPECT_LE(h.snippet.size(), kSnippetBytes + 64) << c.query;
      }
    }
  }
}

TEST_F(BadInputTest, PageOfAHundredThousandDistinctWordsIsFoundByEachOfThem) {
  constexpr int kWords = 100'000;
  std::string body;
  for (int i = 0; i < kWords; ++i) body += word(i) + (i % 10 == 9 ? "\n" : " ");
  write("words.md", body);
  write("other.md", "nothing of those words");
  ASSERT_TRUE(rebuild_index(wiki()).has_value());
  for (int i = 0; i < kWords; i += 997) {
    const auto hits = search(word(i));
    ASSERT_EQ(relative_paths(hits), std::vector<std::string>{"words.md"}) << word(i);
    EXPECT_NE(hits[0].snippet.find("<b>" + word(i) + "</b>"), std::string::npos) << word(i) << ": " << hits[0].snippet;
  }
  EXPECT_EQ(relative_paths(search(word(kWords - 1))), std::vector<std::string>{"words.md"});
  EXPECT_TRUE(search(word(kWords)).empty()) << "the next word was never written";
}

// 20,000 pages rather than 100,000: writing and indexing 100,000 pages takes some eight
// seconds here and goes through the same steps (one walk, three indexing threads, one
// commit of a segment each, a posting list of hundreds of blocks for the common word).
TEST_F(BadInputTest, FolderOfManyPagesIsIndexedWholeAndGivesItsFiftyBest) {
  constexpr int kFolders = 20;
  constexpr int kPerFolder = 1000;
  constexpr int kWordsPerPage = 60;
  constexpr int kBest = 55;  // pages with the word 2 to 56 times; every other page has it once
  auto page_text = [&](int times) {
    std::string text;
    for (int i = 0; i < kWordsPerPage; ++i) text += i < times ? "common " : "lorem ";
    return text;
  };
  // The better pages lie spread over the folders, in no order of their rank.
  std::map<int, int> times_of;  // page number -> times the word occurs
  for (int rank = 0; rank < kBest; ++rank) times_of[(rank * 7919 + 13) % (kFolders * kPerFolder)] = 2 + rank;
  const int lonely = 12'345;
  ASSERT_FALSE(times_of.contains(lonely));
  auto relative = [&](int n) { return std::to_string(n / kPerFolder) + "/" + std::to_string(n % kPerFolder) + ".md"; };
  for (int n = 0; n < kFolders * kPerFolder; ++n) {
    const auto it = times_of.find(n);
    write(relative(n), n == lonely ? "okapi " + page_text(1) : page_text(it == times_of.end() ? 1 : it->second));
  }
  ASSERT_TRUE(rebuild_index(wiki()).has_value());
  EXPECT_EQ(documents_in_index(), static_cast<uint64_t>(kFolders * kPerFolder));

  EXPECT_EQ(relative_paths(search("okapi")), std::vector<std::string>{relative(lonely)});
  // The 50 pages with the word most often, most first.
  std::vector<std::pair<int, int>> by_times;
  for (const auto& [n, times] : times_of) by_times.emplace_back(times, n);
  std::sort(by_times.rbegin(), by_times.rend());
  std::vector<std::string> best;
  for (size_t i = 0; i < kMaxHits; ++i) best.push_back(relative(by_times[i].second));
  const auto hits = search("common");
  EXPECT_EQ(relative_paths(hits), best);
  for (size_t i = 1; i < hits.size(); ++i) EXPECT_GT(hits[i - 1].score, hits[i].score) << i;
}

// Opening, recreating, rebuilding, updating and searching change only the wiki's own
// ".wiki_index": not the pages, not the other files and folders of the wiki (another
// index folder deeper inside included), not what links in the wiki point to, nothing
// beside the wiki.
TEST_F(BadInputTest, IndexTouchesNothingOutsideItsOwnFolder) {
  write("a.md", "okapi page");
  write("sub/b.md", "okapi deeper");
  write("bad.md", "okapi \xFF\xFE not UTF-8");
  write("notes.txt", "okapi in a text file");
  write("image.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
  write(".hidden.md", "okapi hidden");
  write(".ferrowood/settings.db", "database bytes");
  write(".ferrowood-backup/2024/a.md", "okapi snapshot");
  write("nested/.wiki_index/meta.json", "{ another index's damaged meta");
  write("nested/.wiki_index/page.md", "okapi inside another index folder");
  write("readonly.md", "okapi read only");
  stdfs::permissions(wiki_ / "readonly.md", stdfs::perms::owner_read | stdfs::perms::group_read);
  stdfs::create_directories(wiki_ / "empty");
  stdfs::create_directories(root_.path() / "outside/folder");
  std::ofstream(root_.path() / "outside/o.md") << "okapi outside";
  std::ofstream(root_.path() / "outside/folder/f.md") << "okapi in a linked folder";
  stdfs::create_symlink(root_.path() / "outside/o.md", wiki_ / "linked.md");
  stdfs::create_directory_symlink(root_.path() / "outside/folder", wiki_ / "linked-folder");
  stdfs::create_symlink(root_.path() / "outside/missing.md", wiki_ / "dangling.md");
  const auto before = snapshot_outside_index(root_.path(), wiki_);

  const std::set<std::string> pages = {"a.md", "sub/b.md", "readonly.md", "linked.md", ".ferrowood-backup/2024/a.md",
                                       "nested/.wiki_index/page.md"};
  auto found = [&] {
    std::set<std::string> out;
    for (const auto& h : search("okapi")) out.insert(h.relative_path);
    return out;
  };
  ASSERT_TRUE(rebuild_index(wiki()).has_value());  // creates the index
  EXPECT_EQ(found(), pages);
  ASSERT_TRUE(upsert_page("", (wiki_ / "a.md").string(), "a", "a.md", "okapi changed in the index only").has_value());
  ASSERT_TRUE(upsert_page("", (wiki_ / "new.md").string(), "new", "new.md", "a page not on disk").has_value());
  ASSERT_TRUE(remove_from_index((wiki_ / "sub/b.md").string()).has_value());
  ASSERT_TRUE(rebuild_index(wiki()).has_value());  // the same folder re-opened
  EXPECT_EQ(found(), pages);
  {
    fw::testing::TempDir other;
    ASSERT_TRUE(open_or_create_index(other.path().string()).has_value());
  }
  std::ofstream(wiki_ / kIndexFolderName / "meta.json") << "{ damaged";
  ASSERT_TRUE(rebuild_index(wiki()).has_value());  // recreated
  EXPECT_EQ(found(), pages);

  EXPECT_EQ(snapshot_outside_index(root_.path(), wiki_), before);
}

}  // namespace
}  // namespace fw::fs::search
