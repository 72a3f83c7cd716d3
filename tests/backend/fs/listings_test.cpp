// The page tree, page metadata and the plain file list, on real folders with set times.
#include <fcntl.h>
#include <sys/stat.h>

#include "support/wiki_fixture.hpp"

namespace fw::testing {
namespace {

namespace stdfs = std::filesystem;

using Listings = WikiTest;

// "name[children]" for each node, to compare orders at a glance.
std::string shape(const Json& nodes) {
  // Keeps the order of the nodes and calls itself for the children of a folder. An empty folder
  // still gets its brackets, as in "back[]", which tells it from a file.
  std::string out;
  for (const auto& n : nodes.items()) {
    if (!out.empty()) out += " ";
    out += n.find("name")->as_string();
    if (n.find("is_dir")->as_bool()) out += "[" + shape(*n.find("children")) + "]";
  }
  return out;
}

// An answer is "ok:" followed by JSON, or "err:" followed by a message. The failed checks here do
// not stop the test, so a null value stands in when the JSON does not parse.
Json parse_ok(const std::string& answer) {
  EXPECT_TRUE(answer.starts_with("ok:")) << answer;
  auto v = strict_json::parse(answer.substr(3));
  EXPECT_TRUE(v.has_value());
  return v ? *v : Json::null();
}

// The expected order follows the hours set below: b.png 12, Notes 11, a.md 10, Empty 8, _resources
// 7. Notes takes the time of its index.md; by its own time, 9, it would come after a.md.
TEST_F(Listings, TreeIsNewestFirstWithSectionsTimedByTheirPage) {
  put("a.md", "a");
  put("Notes/index.md", "n");
  put("Notes/x.md", "x");
  put("b.png", "b");
  put("Empty/y.md", "y");
  put(".DS_Store", "");
  put(".wiki_index/meta.json", "{}");
  put("_resources/img.png", "");
  // Times are set after the last file is written, because adding an entry to a folder changes the
  // folder's own modification time.
  set_mtime("a.md", 10 * 3600);
  set_mtime("Notes/index.md", 11 * 3600);
  set_mtime("Notes", 9 * 3600);
  set_mtime("b.png", 12 * 3600);
  set_mtime("Empty", 8 * 3600);
  set_mtime("_resources", 7 * 3600);
  const Json tree = parse_ok(call("list_pages", {{"dir", J(wiki().string())}}));
  // .DS_Store and .wiki_index are absent while _resources is listed. Notes shows only x.md, since
  // its index.md stands for the section itself.
  EXPECT_EQ(shape(tree), "b.png Notes[x.md] a.md Empty[y.md] _resources[img.png]");

  // Index 1 relies on the order checked just above.
  const auto& notes = tree.items()[1];
  // Comparing the written text also pins the order of the keys. For a page, content_path repeats
  // path; for a section it names the index.md.
  EXPECT_EQ(strict_json::write_compact(notes),
            "{\"name\":\"Notes\",\"path\":\"" + w("Notes") + "\",\"is_dir\":true,\"content_path\":\"" +
                w("Notes/index.md") + "\",\"children\":[{\"name\":\"x.md\",\"path\":\"" + w("Notes/x.md") +
                "\",\"is_dir\":false,\"content_path\":\"" + w("Notes/x.md") + "\",\"children\":[]}]}");
  EXPECT_TRUE(tree.items()[3].find("content_path")->is_null()) << "a folder without index.md";
}

TEST_F(Listings, TreeTiesKeepListingOrderAndFractionsCount) {
  put("early.md", "");
  put("late.md", "");
  // Both files share the second 1000 and differ only in the last argument, so an order by whole
  // seconds could not tell them apart.
  set_mtime("early.md", 1000, 100);
  set_mtime("late.md", 1000, 200);
  EXPECT_EQ(shape(parse_ok(call("list_pages", {{"dir", J(wiki().string())}}))), "late.md early.md");
}

TEST_F(Listings, TreeOfMissingEmptyAndPlainFile) {
  EXPECT_EQ(call("list_pages", {{"dir", J(w("none"))}}), "err:Directory does not exist: " + w("none"));
  stdfs::create_directories(wiki() / "empty");
  EXPECT_EQ(call("list_pages", {{"dir", J(w("empty"))}}), "ok:[]");
  put("plain.md", "");
  // A path that exists but is no folder gives an empty tree, unlike a missing path, which is an
  // error.
  EXPECT_EQ(call("list_pages", {{"dir", J(w("plain.md"))}}), "ok:[]");
}

TEST_F(Listings, TreeFollowsLinksButEndsAtACycle) {
  put("top/inner/p.md", "");
  // This link closes a loop: top, inner, back and then top again.
  stdfs::create_symlink(wiki() / "top", wiki() / "top" / "inner" / "back");
  stdfs::create_symlink(wiki() / "top" / "inner", wiki() / "alias");
  // Times go from the innermost entry outwards, after the links are made. Links sort by the time
  // of their target: alias counts as inner with 2 and follows top with 3, and back counts as top
  // and precedes p.md.
  set_mtime("top/inner/p.md", 1);
  set_mtime("top/inner", 2);
  set_mtime("top", 3);
  const Json tree = parse_ok(call("list_pages", {{"dir", J(wiki().string())}}));
  // "back" leads to its own ancestor: listed, not entered. "alias" is no cycle: entered,
  // until a folder comes round again.
  EXPECT_EQ(shape(tree), "top[inner[back[] p.md]] alias[back[inner[]] p.md]");
}

// Links that lead out of the wiki are not listed, counted or read; links inside it still are.
TEST_F(Listings, LinksLeadingOutOfTheWikiAreLeftOut) {
  TempDir outside;
  write_file(outside / "secret.md", "outside words");
  stdfs::create_directories(outside / "folder");
  write_file(outside / "folder" / "deep.md", "deep");
  put("in.md", "inside");
  put("real/p.md", "p");
  stdfs::create_symlink(outside.path(), wiki() / "outlink");
  stdfs::create_symlink(outside / "secret.md", wiki() / "outpage.md");
  // The target of this link does not exist, so it has to be left out without a file to look at.
  stdfs::create_symlink(outside / "gone.md", wiki() / "dangling.md");
  stdfs::create_symlink(wiki() / "real", wiki() / "alias");
  stdfs::create_symlink(wiki() / "in.md", wiki() / "same.md");
  set_mtime("in.md", 3000);
  set_mtime("real/p.md", 2000);
  set_mtime("real", 2000);

  const Json tree = parse_ok(call("list_pages", {{"dir", J(wiki().string())}}));
  std::vector<std::string> names;
  for (const auto& n : tree.items()) names.push_back(n.find("name")->as_string());
  // Sorted because a link shares the time of its target, which leaves the order of such pairs
  // outside this test.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"alias", "in.md", "real", "same.md"}));

  const Json metas = parse_ok(call("list_all_pages", {{"dir", J(wiki().string())}}));
  std::vector<std::string> pages;
  for (const auto& m : metas.items()) pages.push_back(m.find("relative_path")->as_string());
  std::sort(pages.begin(), pages.end());
  // A linked page is listed under its own name, but p.md appears only once: the linked folder
  // alias is not entered here, although the tree does list it.
  EXPECT_EQ(pages, (std::vector<std::string>{"in.md", "real/p.md", "same.md"}));

  const std::string stats = call("wiki_stats", {{"dir", J(wiki().string())}});
  // The 13 characters are "inside" twice, through in.md and same.md, and "p" once: 6 + 6 + 1.
  EXPECT_TRUE(stats.starts_with("ok:{\"doc_count\":3,\"folder_count\":2,\"total_chars\":13,")) << stats;
  // The first name is that of the link and the next one that of its target, so neither may show up
  // anywhere in the answer.
  EXPECT_EQ(stats.find("outpage"), std::string::npos) << stats;
  EXPECT_EQ(stats.find("secret"), std::string::npos) << stats;
}

// A hidden folder is searched, but a hidden page is not listed. Folder.md is a folder in spite of
// its name, so only the page inside it counts.
TEST_F(Listings, AllPagesSearchHiddenFoldersAndKeepOnlyPages) {
  put("a/b.md", "");
  put(".ferrowood-backup/2024/Plan.md", "");
  put(".hidden.md", "");
  put("readme.txt", "");
  put("Folder.md/inner.md", "");
  const Json metas = parse_ok(call("list_all_pages", {{"dir", J(wiki().string())}}));
  std::vector<std::string> rel;
  for (const auto& m : metas.items()) rel.push_back(m.find("relative_path")->as_string());
  std::sort(rel.begin(), rel.end());
  EXPECT_EQ(rel, (std::vector<std::string>{".ferrowood-backup/2024/Plan.md", "Folder.md/inner.md", "a/b.md"}));
  EXPECT_EQ(call("list_all_pages", {{"dir", J(w("none"))}}), "err:Directory does not exist: " + w("none"));
}

TEST_F(Listings, PageMetaRelativeToTheGivenFolder) {
  put("a/b.md", "");
  set_mtime("a/b.md", 1700000000);
  const std::string meta = call("get_page_meta", {{"path", J(w("a/b.md"))}, {"wikiDir", J(wiki().string())}});
  const Json m = parse_ok(meta);
  EXPECT_EQ(m.find("name")->as_string(), "b");
  EXPECT_EQ(m.find("relative_path")->as_string(), "a/b.md");
  EXPECT_EQ(m.find("modified_at")->as_uint(), 1700000000u);
  // The raw text is compared up to created_at, which pins the order of the keys while leaving out
  // the one value that differs from run to run.
  EXPECT_EQ(meta.substr(0, meta.find("\"created_at\"")),
            "ok:{\"name\":\"b\",\"path\":\"" + w("a/b.md") + "\",\"relative_path\":\"a/b.md\",");
  // Where the file system keeps creation times they come through; elsewhere 0.
  struct statx sx;
  // statx can succeed without a creation time, so the bit in stx_mask decides whether stx_btime
  // was filled in.
  if (::statx(AT_FDCWD, w("a/b.md").c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
    EXPECT_EQ(m.find("created_at")->as_uint(), static_cast<uint64_t>(sx.stx_btime.tv_sec));
  } else {
    EXPECT_EQ(m.find("created_at")->as_uint(), 0u);
  }

  const Json other = parse_ok(call("get_page_meta", {{"path", J(w("a/b.md"))}, {"wikiDir", J(w("x"))}}));
  // The page does not lie under this wikiDir, so relative_path falls back to the full path.
  EXPECT_EQ(other.find("relative_path")->as_string(), w("a/b.md"));
  EXPECT_EQ(call("get_page_meta", {{"path", J(w("none.md"))}, {"wikiDir", J(wiki().string())}}),
            "err:No such file or directory (os error 2)");
}

TEST_F(Listings, TimesBeforeTheEpochAreZero) {
  put("old.md", "");
  // One day before the epoch. The field is read as unsigned, so a negative time is given as 0.
  set_mtime("old.md", -86400);
  const Json m = parse_ok(call("get_page_meta", {{"path", J(w("old.md"))}, {"wikiDir", J(wiki().string())}}));
  EXPECT_EQ(m.find("modified_at")->as_uint(), 0u);
}

TEST_F(Listings, FileListHasEveryRegularFileAndNoLink) {
  put("_resources/img.png", "");
  put(".wiki_index/meta.json", "");
  put("a/b.md", "");
  stdfs::create_symlink(wiki() / "a" / "b.md", wiki() / "link.md");
  stdfs::create_symlink(wiki() / "a", wiki() / "dirlink");
  const Json files = parse_ok(call("list_files_recursive", {{"dir", J(wiki().string())}}));
  std::vector<std::string> got;
  for (const auto& f : files.items()) got.push_back(f.as_string());
  std::sort(got.begin(), got.end());
  // Unlike the tree, this list includes .wiki_index. Neither the link to a file nor the one to a
  // folder adds an entry.
  EXPECT_EQ(got, (std::vector<std::string>{".wiki_index/meta.json", "_resources/img.png", "a/b.md"}));
  // A missing folder is an empty list here, while list_pages and list_all_pages report an error
  // for it.
  EXPECT_EQ(call("list_files_recursive", {{"dir", J(w("none"))}}), "ok:[]");
}

TEST_F(Listings, NamesThatAreNotUtf8) {
  put("ok.md", "");
  // The byte FF cannot occur anywhere in UTF-8, so this name has no exact form in JSON.
  write_file(wiki() / "bad\xFF.md", "");
  const Json tree = parse_ok(call("list_pages", {{"dir", J(wiki().string())}}));
  std::vector<std::string> names;
  for (const auto& n : tree.items()) names.push_back(n.find("name")->as_string());
  std::sort(names.begin(), names.end());
  // The tree keeps the file and puts U+FFFD, the bytes EF BF BD, in place of the bad byte. The
  // shown name is thus no longer the name on disk.
  EXPECT_EQ(names, (std::vector<std::string>{"bad\xEF\xBF\xBD.md", "ok.md"}));
  EXPECT_EQ(call("list_files_recursive", {{"dir", J(wiki().string())}}), "ok:[\"ok.md\"]")
      << "a relative path that is not UTF-8 is left out";
}

}  // namespace
}  // namespace fw::testing
