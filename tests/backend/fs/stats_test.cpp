// Statistics of a fixture wiki: what is counted, the characters, the times and the recent pages.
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

TEST_F(Stats, MissingFolder) {
  EXPECT_EQ(call("wiki_stats", {{"dir", J(w("none"))}}), "err:Directory does not exist: " + w("none"));
}

}  // namespace
}  // namespace fw::testing
