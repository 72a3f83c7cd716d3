// Statistics of a fixture wiki: what is counted, the characters, the times and the recent pages.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "fs/stats.hpp"
#include "support/wiki_fixture.hpp"

namespace fw::testing {
namespace {

using Stats = WikiTest;

TEST_F(Stats, EmptyWiki) {
  EXPECT_EQ(call("wiki_stats", {{"dir", J(wiki().string())}}),
            "ok:{\"doc_count\":0,\"folder_count\":0,\"total_chars\":0,\"first_created_at\":0,\"last_modified_at\":0,"
            "\"recent\":[]}");
}

TEST_F(Stats, CountsPagesFoldersAndCharactersOutsideHiddenAndAttachments) {
  put("a.md", "Hello world\n");
  put("b.md", "  你好 \t");
  put("sub/c.md", "\u3000x\u00a0y\u2028");
  put("Plan.md/inside.txt", "");
  put("_resources/x.md", "not counted");
  put(".ferrowood-backup/l/p.md", "not counted");
  put(".wiki_index/meta.json", "{}");
  put("sub/_resources/note.md", "not counted");
  put("picture.png", "");
  set_mtime("a.md", 1000);
  set_mtime("b.md", 3000);
  set_mtime("sub/c.md", 2000);
  const std::string s = call("wiki_stats", {{"dir", J(wiki().string())}});
  EXPECT_TRUE(s.starts_with("ok:{\"doc_count\":3,\"folder_count\":2,\"total_chars\":14,\"first_created_at\":")) << s;
  EXPECT_TRUE(s.ends_with("\"last_modified_at\":3000,\"recent\":[{\"title\":\"b\",\"path\":\"" + w("b.md") +
                          "\",\"modified_at\":3000},{\"title\":\"c\",\"path\":\"" + w("sub/c.md") +
                          "\",\"modified_at\":2000},{\"title\":\"a\",\"path\":\"" + w("a.md") +
                          "\",\"modified_at\":1000}]}"))
      << s;
}

TEST_F(Stats, RecentKeepsTheFiveNewestAndUnreadablePagesStillCount) {
  for (int i = 0; i < 7; ++i) {
    put("p" + std::to_string(i) + ".md", "x");
    set_mtime("p" + std::to_string(i) + ".md", 100 + i);
  }
  put("bad.md", "\xFF");
  set_mtime("bad.md", 50);
  const Json s = *strict_json::parse(call("wiki_stats", {{"dir", J(wiki().string())}}).substr(3));
  EXPECT_EQ(s.find("doc_count")->as_uint(), 8u);
  EXPECT_EQ(s.find("total_chars")->as_uint(), 7u) << "a page that is not UTF-8 adds no characters";
  std::vector<std::string> titles;
  for (const auto& r : s.find("recent")->items()) titles.push_back(r.find("title")->as_string());
  EXPECT_EQ(titles, (std::vector<std::string>{"p6", "p5", "p4", "p3", "p2"}));
}

// The recent pages are those a stable sort of every page by time would put first: equal
// times keep the order of the walk, which the page list shows.
TEST_F(Stats, RecentTiesKeepWalkOrder) {
  const int times[] = {100, 200, 200, 100, 200, 300, 100, 200};
  for (int i = 0; i < 8; ++i) {
    put("p" + std::to_string(i) + ".md", "x");
    set_mtime("p" + std::to_string(i) + ".md", times[i]);
  }
  const Json all = *strict_json::parse(call("list_all_pages", {{"dir", J(wiki().string())}}).substr(3));
  std::vector<std::pair<uint64_t, std::string>> walk;
  for (const auto& m : all.items()) walk.emplace_back(m.find("modified_at")->as_uint(), m.find("name")->as_string());
  std::stable_sort(walk.begin(), walk.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> expected;
  for (size_t i = 0; i < 5; ++i) expected.push_back(walk[i].second);

  const Json s = *strict_json::parse(call("wiki_stats", {{"dir", J(wiki().string())}}).substr(3));
  std::vector<std::string> titles;
  for (const auto& r : s.find("recent")->items()) titles.push_back(r.find("title")->as_string());
  EXPECT_EQ(titles, expected);
}

// A pipe named like a page counts as a page; reading it must not wait for a writer.
TEST_F(Stats, PipeNamedLikeAPageDoesNotHoldTheWalk) {
  put("a.md", "abc");
  ASSERT_EQ(::mkfifo(w("pipe.md").c_str(), 0644), 0);
  auto answer = std::async(std::launch::async, [&] { return call("wiki_stats", {{"dir", J(wiki().string())}}); });
  if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    const int release = ::open(w("pipe.md").c_str(), O_WRONLY | O_NONBLOCK);  // lets the stuck read end
    if (release >= 0) ::close(release);
    FAIL() << "the statistics waited on the pipe";
  }
  EXPECT_TRUE(answer.get().starts_with("ok:{\"doc_count\":2,\"folder_count\":0,\"total_chars\":3,"));
}

// A link inside the wiki counts as what it leads to: a folder as a folder (not entered), a
// page with its target's text and times; a dangling link named like a page counts without them.
TEST_F(Stats, LinksCountAsTheirTargets) {
  put("real/p.md", "abc");
  set_mtime("real/p.md", 5000);
  stdfs::create_symlink(wiki() / "real", wiki() / "alias");
  stdfs::create_symlink(wiki() / "real" / "p.md", wiki() / "linked.md");
  stdfs::create_symlink(wiki() / "nothing.md", wiki() / "gone.md");
  const Json s = *strict_json::parse(call("wiki_stats", {{"dir", J(wiki().string())}}).substr(3));
  EXPECT_EQ(s.find("doc_count")->as_uint(), 3u);
  EXPECT_EQ(s.find("folder_count")->as_uint(), 2u);
  EXPECT_EQ(s.find("total_chars")->as_uint(), 6u);
  EXPECT_EQ(s.find("last_modified_at")->as_uint(), 5000u);
  std::vector<std::string> recent;
  for (const auto& r : s.find("recent")->items()) {
    recent.push_back(r.find("title")->as_string() + "@" + std::to_string(r.find("modified_at")->as_uint()));
  }
  std::sort(recent.begin(), recent.end());
  EXPECT_EQ(recent, (std::vector<std::string>{"linked@5000", "p@5000"}));
}

TEST(CountNonWhiteSpace, CharactersNotBytesAndOnlyValidText) {
  const std::pair<std::string, std::optional<uint64_t>> cases[] = {
      {"", 0},
      {"a b\tc", 3},
      {"\t\n\v\f\r ", 0},
      {"\x1c\x1f", 2},                      // separators without the White_Space property
      {"caf\xC3\xA9", 4},                   // two bytes, one character
      {"\xC2\x85\xC2\xA0\xE3\x80\x80", 0},  // U+0085, U+00A0, U+3000
      {"\xF0\x9F\x98\x80!", 2},             // four bytes, one character
      {"ok\xC3", std::nullopt},             // cut short at the end
      {"\xED\xA0\x80", std::nullopt},       // a surrogate
      {"\xC0\xAF", std::nullopt},           // an over-long form
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(fs::count_non_white_space(text), expected) << text;
}

TEST_F(Stats, MissingFolder) {
  EXPECT_EQ(call("wiki_stats", {{"dir", J(w("none"))}}), "err:Directory does not exist: " + w("none"));
}

}  // namespace
}  // namespace fw::testing
