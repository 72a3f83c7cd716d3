// Page titles from paths, and the path and name rules they stand on.
#include <gtest/gtest.h>

#include "fs/names.hpp"
#include "fs/path_text.hpp"
#include "fs/reader.hpp"
#include "support/test_env.hpp"

namespace fw::fs {
namespace {

// A page is titled by its name without ".md", and an index.md by the folder that holds it. Both
// matches depend on case: INDEX.md gives "INDEX" and Notes.MD stays whole.
TEST(DisplayNameFor, FollowsTheFolderModel) {
  // Without a named folder, index.md keeps its own name, as in "/index.md" and after "..", which
  // names nothing. Doubled slashes and "." parts are skipped, so "/w//x//index.md" gives "x".
  const std::pair<const char*, const char*> cases[] = {
      {"/w/Topics/Travel/index.md", "Travel"},
      {"/w/Topics/Travel.md", "Travel"},
      {"/w/a.b.md", "a.b"},
      {"/w/image.png", "image.png"},
      {"/w/.md", ""},
      {"index.md", "index"},
      {"/index.md", "index"},
      {"/w/sub/..", ""},
      {"/", ""},
      {"", ""},
      {"/w/sub/index.markdown", "index.markdown"},
      {"/w/INDEX.md", "INDEX"},
      {"/w/Notes.MD", "Notes.MD"},
      {"/w/sub/", "sub"},
      {"/w//x//index.md", "x"},
      {"/w/中文/index.md", "中文"},
      {"/w/a/./index.md", "a"},
      {"/w/a/../index.md", "index"},
      {"/w/a.md/.", "a"},
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(reader::display_name_for(path), title) << path;
}

TEST(DisplayNameFor, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // The literal is split because a hex escape takes as many hex digits as follow it, and "b" is
  // one of them.
  EXPECT_EQ(reader::display_name_for("/w/a\xFF" "b.md"), "a\xEF\xBF\xBD" "b");
  // A cut-off sequence is one maximal invalid subpart: one replacement, as the engine reads it.
  EXPECT_EQ(reader::display_name_for("/w/a\xE2\x82" "b.md"), "a\xEF\xBF\xBD" "b");
  // The same replacement applies when the title comes from the folder and not from the file name.
  EXPECT_EQ(reader::display_name_for("/w/\xE2\x82/index.md"), "\xEF\xBF\xBD");
  EXPECT_EQ(reader::display_name_for("/w/\xE2\x82.md"), "\xEF\xBF\xBD");
}

TEST(ReadFile, GivesTheTextOrTheSystemsMessage) {
  testing::TempDir dir;
  testing::write_file(dir / "a.md", "héllo");
  // C3 opens a two-byte sequence, but 28 is no continuation byte, so the text is not valid UTF-8.
  testing::write_file(dir / "bad.md", "\xC3\x28");
  EXPECT_EQ(*reader::read_file(dir / "a.md"), "héllo");
  EXPECT_EQ(reader::read_file(dir / "bad.md").error().message, "stream did not contain valid UTF-8");
  EXPECT_EQ(reader::read_file(dir / "missing.md").error().message, "No such file or directory (os error 2)");
  EXPECT_EQ(reader::read_file(dir.path()).error().message, "Is a directory (os error 21)");
}

TEST(PathText, WorksOnWholeComponents) {
  EXPECT_EQ(path_text::relative_to("/w/a/b.md", "/w"), "a/b.md");
  EXPECT_EQ(path_text::relative_to("/w/a/b.md", "/w/"), "a/b.md");
  // A path relative to itself is empty, which differs from nullopt, the answer for a path outside
  // the base.
  EXPECT_EQ(path_text::relative_to("/w", "/w"), "");
  // "/wiki" is a prefix of the text "/wiki2/b.md" but not a whole component, so comparing
  // characters alone would accept it.
  EXPECT_EQ(path_text::relative_to("/wiki2/b.md", "/wiki"), std::nullopt);
  EXPECT_EQ(path_text::relative_to("a/b.md", "/a"), std::nullopt);
  EXPECT_EQ(path_text::join("/w", "a.md"), "/w/a.md");
  EXPECT_EQ(path_text::join("/w/", "a.md"), "/w/a.md");
  EXPECT_EQ(path_text::parent("/w/a.md"), "/w");
  EXPECT_EQ(path_text::parent("/a"), "/");
  // A bare name has an empty parent, while the root has none.
  EXPECT_EQ(path_text::parent("a"), "");
  EXPECT_EQ(path_text::parent("/"), std::nullopt);
}

TEST(PathText, ExtensionIsTheTextAfterTheLastDotOfTheName) {
  EXPECT_TRUE(path_text::has_md_extension("/w/a.md"));
  EXPECT_TRUE(path_text::has_md_extension("/w/.hidden/x.tar.md"));
  EXPECT_FALSE(path_text::has_md_extension("/w/Plan.MD"));
  // A leading dot belongs to the name and starts no extension, so ".md" has none; .gitignore below
  // follows the same rule.
  EXPECT_FALSE(path_text::has_md_extension("/w/.md"));
  EXPECT_FALSE(path_text::has_md_extension("/w/a.md.tmp"));
  EXPECT_FALSE(path_text::has_md_extension("/w/.tmpAbC123"));
  // A trailing slash or "." still leaves a.md as the last name, but ".." in the next check does
  // not.
  EXPECT_TRUE(path_text::has_md_extension("/w/a.md/./"));
  EXPECT_FALSE(path_text::has_md_extension("/w/a.md/.."));
  const auto gz = path_text::split_extension("archive.tar.gz");
  EXPECT_EQ(gz.stem, "archive.tar");
  EXPECT_EQ(gz.extension, "gz");
  EXPECT_EQ(path_text::split_extension(".gitignore").extension, std::nullopt);
  EXPECT_EQ(path_text::split_extension("README").extension, std::nullopt);
}

TEST(Names, OneNameStaysOneEntry) {
  for (const char* ok : {"a.png", ".gitignore", "中文 名.txt", "a..b"}) EXPECT_TRUE(is_plain_name(ok)) << ok;
  // The length 3 keeps the zero byte in the last string. Built from a plain literal it would end
  // at "a", which is a valid name.
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", "/a", "a\\b", std::string("a\0b", 3)}) {
    EXPECT_FALSE(is_plain_name(bad)) << bad;
  }
  EXPECT_TRUE(is_plain_relative_path("notes/p.md"));
  // Each part between slashes must be a plain name, so "a//b" and "a/" fail on an empty part and
  // "/etc/passwd" on the one before its first slash.
  for (const char* bad : {"", "/etc/passwd", "a//b", "a/", "../x", "a/../../x", "a/./b"}) {
    EXPECT_FALSE(is_plain_relative_path(bad)) << bad;
  }
}

}  // namespace
}  // namespace fw::fs
