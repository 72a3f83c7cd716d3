// Which paths the page may reach: only those inside the wiki folder, links resolved.
#include <gtest/gtest.h>

#include "fs/wiki_scope.hpp"
#include "support/test_env.hpp"

namespace fw::fs {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;

// Builds a wiki folder with neighbours and links, then checks which paths confine accepts, how it
// refuses the others and which path it hands back. The tree has a link leading out of the wiki, a
// link staying inside, and a sibling folder whose name starts like the wiki's. confine is given
// the wiki folder by its caller, while confine_to_wiki takes it from the settings.
class WikiScope : public ::testing::Test {
 protected:
  void SetUp() override {
    stdfs::create_directories(wiki() / "notes");
    stdfs::create_directories(outside());
    stdfs::create_symlink(outside(), wiki() / "escape");
    stdfs::create_symlink(wiki() / "notes", wiki() / "inner-link");
    stdfs::create_directories(root_.path() / "wiki-other");
  }
  stdfs::path wiki() const { return root_.path() / "wiki"; }
  stdfs::path outside() const { return root_.path() / "outside"; }

  TempDir root_;
};

TEST_F(WikiScope, InsidePathsAreKept) {
  // None of these files exist, and new/deeper does not either: a path must be accepted before
  // anything is created there. The wiki folder itself counts as inside.
  for (const std::string p : {"/wiki/a.md", "/wiki/notes/b.md", "/wiki/new/deeper/c.md", "/wiki", "/wiki/notes/"}) {
    auto r = confine(root_.path().string() + p, wiki());
    EXPECT_TRUE(r.has_value()) << p << ": " << (r ? "" : r.error().message);
  }
}

TEST_F(WikiScope, OutsidePathsAreRefused) {
  // wiki-other would pass a plain text prefix check, and wiki/escape looks inside until its link
  // is resolved.
  for (const std::string p : {"/outside/a.md", "/wiki/../outside/a.md", "/wiki/escape/a.md", "/wiki/escape",
                              "/wiki-other/a.md", "/"}) {
    auto r = confine(root_.path().string() + p, wiki());
    ASSERT_FALSE(r.has_value()) << p;
    EXPECT_TRUE(r.error().message.starts_with("path is outside the wiki folder: ")) << r.error().message;
  }
  EXPECT_FALSE(confine("relative/a.md", wiki()).has_value());
  EXPECT_FALSE(confine("", wiki()).has_value());
}

TEST_F(WikiScope, ALinkInsideKeepsItsOwnName) {
  auto r = confine((wiki() / "inner-link").string(), wiki());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, wiki() / "inner-link") << "renaming or deleting a link acts on the link";
}

TEST_F(WikiScope, CurrentWikiComesFromTheSettings) {
  testing::ConfigHome home;
  // With no folder set, even a path that is accepted two lines later is refused.
  EXPECT_EQ(confine_to_wiki((wiki() / "a.md").string()).error().message, "no wiki folder is set");
  home.set_wiki_dir(wiki());
  EXPECT_TRUE(confine_to_wiki((wiki() / "a.md").string()).has_value());
  EXPECT_FALSE(confine_to_wiki((outside() / "a.md").string()).has_value());
}

TEST(IsWithin, ComparesWholeComponents) {
  EXPECT_TRUE(is_within("/a/b/c", "/a/b"));
  EXPECT_TRUE(is_within("/a/b", "/a/b"));
  EXPECT_TRUE(is_within("/a/b", "/a/b/"));
  // As text /a/bc starts with /a/b, but its second component is bc, not b.
  EXPECT_FALSE(is_within("/a/bc", "/a/b"));
  EXPECT_FALSE(is_within("/a", "/a/b"));
}

}  // namespace
}  // namespace fw::fs
