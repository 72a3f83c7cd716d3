// Every file command refuses paths outside the wiki folder, and touches nothing then.
#include "support/wiki_fixture.hpp"

namespace fw::testing {
namespace {

namespace stdfs = std::filesystem;

// Gives each test a wiki with one page, a separate folder holding a victim file, and a link
// "escape" inside the wiki that leads to that folder.
class Confinement : public WikiTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first, because the lines below already write into the wiki.
    WikiTest::SetUp();
    put("inside.md", "in");
    write_file(outside_ / "victim.md", "victim");
    stdfs::create_symlink(outside_.path(), wiki() / "escape");
  }
  // Everything below the outside folder, with contents, to see that nothing changed.
  std::string outside_state() const {
    // Folders are recorded as "/" and files with their contents, so an added, removed or altered
    // entry changes the string.
    std::string s;
    for (const auto& e : stdfs::recursive_directory_iterator(outside_.path())) {
      s += e.path().string() + "=" + (e.is_regular_file() ? read_file(e.path()) : "/") + ";";
    }
    return s;
  }
  TempDir outside_;
};

TEST_F(Confinement, OutsidePathsAreRefusedForEveryCommand) {
  // Four ways to name something outside: the plain absolute path, a path through the link, a path
  // that climbs out with "..", and a relative path. The second and third begin with the wiki's own
  // path, so comparing text prefixes would let them pass.
  const std::string out = (outside_ / "victim.md").string();
  const std::string via_link = w("escape/victim.md");
  const std::string dotted = w("../") + outside_.path().filename().string() + "/victim.md";
  const std::string od = outside_.path().string();
  struct Case {
    std::string command;
    Json args;
  };
  std::vector<Case> cases;
  for (const std::string& p : {out, via_link, dotted, std::string("relative.md")}) {
    cases.push_back({"read_page", object({{"path", J(p)}})});
    cases.push_back({"write_page", object({{"path", J(p)}, {"content", J("x")}})});
    // Both ends of a rename are tried: first the source lies outside, then the target. Checking
    // only one would allow a file to be pulled in or pushed out.
    cases.push_back({"rename_page", object({{"oldPath", J(p)}, {"newPath", J(w("stolen.md"))}})});
    cases.push_back({"rename_page", object({{"oldPath", J(w("inside.md"))}, {"newPath", J(p + ".new")}})});
    cases.push_back({"move_file", object({{"oldPath", J(w("inside.md"))}, {"newPath", J(p + ".new")}})});
    cases.push_back({"delete_page", object({{"path", J(p)}})});
    cases.push_back({"delete_folder", object({{"path", J(p)}})});
    // The suffix makes the target a path that does not exist yet, so the check must also work for
    // paths that have nothing to resolve at their end.
    cases.push_back({"ensure_dir", object({{"path", J(p + ".d")}})});
    cases.push_back({"path_exists", object({{"path", J(p)}})});
    cases.push_back({"promote_to_section", object({{"path", J(p)}})});
    cases.push_back({"get_page_meta", object({{"path", J(p)}, {"wikiDir", J(wiki().string())}})});
    cases.push_back({"read_binary_base64", object({{"path", J(p)}})});
    cases.push_back({"write_binary_base64", object({{"path", J(p)}, {"dataBase64", J("eA==")}})});
  }
  // The root folder is an ancestor of the wiki. It contains the wiki but is not within it, so it
  // is refused like the others.
  for (const std::string& d : {od, w("escape"), std::string("/")}) {
    cases.push_back({"demote_to_leaf", object({{"nodeDir", J(d)}})});
    cases.push_back({"list_pages", object({{"dir", J(d)}})});
    cases.push_back({"list_all_pages", object({{"dir", J(d)}})});
    cases.push_back({"list_files_recursive", object({{"dir", J(d)}})});
    cases.push_back({"wiki_stats", object({{"dir", J(d)}})});
    cases.push_back({"get_page_meta", object({{"path", J(w("inside.md"))}, {"wikiDir", J(d)}})});
    // The page path lies under the given wikiDir, so the check that compares these two is
    // satisfied and the refusal has to come from wikiDir itself.
    cases.push_back({"save_resource", object({{"wikiDir", J(d)}, {"pagePath", J(d + "/p.md")},
                                              {"fileName", J("a.png")}, {"dataBase64", J("eA==")}})});
    cases.push_back({"snapshot_paths", object({{"wikiDir", J(d)}, {"relPaths", Json::array()}, {"label", J("L")}})});
    // An export may lie outside the wiki, as the import tests show; here it is the target folder
    // that must be refused.
    cases.push_back({"import_enex", object({{"path", J(out)}, {"wikiDir", J(d)}, {"subDir", J("")}})});
    cases.push_back({"watch_wiki_dir", object({{"dir", J(d)}})});
  }
  // Both states are taken after the cases are built and before the first command runs. As each
  // command must be refused, one shared state serves the whole list.
  const std::string before = outside_state();
  const auto wiki_before = listing();
  for (const auto& c : cases) {
    // The common prefix also proves that the confinement check answers first, ahead of errors such
    // as a missing file or invalid data.
    const std::string answer = invoke(c.command, c.args);
    EXPECT_TRUE(answer.starts_with("err:path is outside the wiki folder: ")) << c.command << " "
                                                                              << strict_json::write_compact(c.args)
                                                                              << " -> " << answer;
  }
  EXPECT_EQ(outside_state(), before);
  EXPECT_EQ(listing(), wiki_before);
  // A refused command must not tell the index about a change either.
  EXPECT_TRUE(index_.calls().empty());
}

TEST_F(Confinement, TheWikiFolderItselfIsNoFolderToDelete) {
  put(".wiki_index/meta.json", "{}");
  // Four spellings of the wiki folder itself. The last two step back with ".." from a file and
  // from a folder this test does not create, so comparing the text with the wiki path is not
  // enough. The error repeats the path as it was given.
  const std::string named[] = {wiki().string(), wiki().string() + "/", w("inside.md/.."), w("sub/..")};
  for (const auto& path : named) {
    EXPECT_EQ(call("delete_folder", {{"path", J(path)}}), "err:path is outside the wiki folder: " + path);
  }
  EXPECT_EQ(get("inside.md"), "in");
  EXPECT_EQ(get(".wiki_index/meta.json"), "{}");

  // A link to the wiki inside it is an entry like any other: only the link goes.
  stdfs::create_symlink(wiki(), wiki() / "self");
  // Resolving the final link would turn this into a request to delete the wiki itself, so the last
  // path component must be treated as the link it is.
  EXPECT_EQ(call("delete_folder", {{"path", J(w("self"))}}), "ok:null");
  EXPECT_FALSE(has("self"));
  EXPECT_EQ(get("inside.md"), "in");
}

TEST_F(Confinement, WithoutAWikiFolderInTheSettingsNothingIsTouched) {
  // An empty setting means there is no folder to confine to, and the commands then refuse even
  // paths that were valid before.
  home_.set_wiki_dir("");
  EXPECT_EQ(call("write_page", {{"path", J(w("new.md"))}, {"content", J("x")}}), "err:no wiki folder is set");
  EXPECT_EQ(call("list_pages", {{"dir", J(wiki().string())}}), "err:no wiki folder is set");
  EXPECT_FALSE(has("new.md"));
}

// Confinement depends on where a path leads, not on whether it contains links. The answer keeps
// the path as asked for, with "alias", rather than the resolved one.
TEST_F(Confinement, ALinkInsideTheWikiLeadingInsideIsFollowed) {
  put("real/p.md", "text");
  stdfs::create_symlink(wiki() / "real", wiki() / "alias");
  EXPECT_EQ(call("read_page", {{"path", J(w("alias/p.md"))}}),
            "ok:{\"path\":\"" + w("alias/p.md") + "\",\"content\":\"text\"}");
}

}  // namespace
}  // namespace fw::testing
