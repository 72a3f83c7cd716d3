// The page commands on a real wiki folder: atomic writes, moves that never replace, deletes
// and the index entries they keep up to date.
#include <sys/stat.h>

#include "support/wiki_fixture.hpp"

namespace fw::testing {
namespace {

namespace stdfs = std::filesystem;

using PageCommands = WikiTest;

mode_t mode_of(const stdfs::path& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions with the setuid, setgid and sticky
  // bits.
  return st.st_mode & 07777;
}

int64_t mtime_of(const stdfs::path& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  // Whole seconds only, which is also the unit of the mtime argument of write_page.
  return st.st_mtim.tv_sec;
}

TEST_F(PageCommands, ReadGivesThePathAsGivenAndTheText) {
  put("a.md", "# Hi\n你好");
  // In the JSON the line feed is escaped, while the Chinese text stays as plain UTF-8.
  EXPECT_EQ(call("read_page", {{"path", J(w("a.md"))}}),
            "ok:{\"path\":\"" + w("a.md") + "\",\"content\":\"# Hi\\n你好\"}");
  put("bin.md", "\xFF\xFE");
  EXPECT_EQ(call("read_page", {{"path", J(w("bin.md"))}}), "err:stream did not contain valid UTF-8");
  EXPECT_EQ(call("read_page", {{"path", J(w("none.md"))}}), "err:No such file or directory (os error 2)");
}

TEST_F(PageCommands, WriteCreatesFoldersAndReplacesTheWholePageWithMode0600) {
  // Neither a nor a/b exists yet, so the command has to make both folders before it writes.
  EXPECT_EQ(call("write_page", {{"path", J(w("a/b/c.md"))}, {"content", J("new")}}), "ok:null");
  EXPECT_EQ(get("a/b/c.md"), "new");
  put("old.md", "old text that is longer");
  ::chmod(w("old.md").c_str(), 0644);
  // Empty text is the strictest case for replacing a page: nothing of the longer old text may
  // remain.
  EXPECT_EQ(call("write_page", {{"path", J(w("old.md"))}, {"content", J("")}}), "ok:null");
  EXPECT_EQ(get("old.md"), "");
  // The 0644 set above is not carried over to the page that replaces the old one.
  EXPECT_EQ(mode_of(wiki() / "old.md"), 0600u);
  EXPECT_EQ(listing(), (std::vector<std::string>{"a/", "a/b/", "a/b/c.md", "old.md"})) << "no temporary file is left";
}

TEST_F(PageCommands, WriteAppliesOnlyAPositiveModificationTime) {
  // Five seconds of slack allow for a file time that lags a little behind the clock read here.
  const int64_t before = ::time(nullptr) - 5;
  // Null, zero and a negative number each count as no time given, so the page keeps the moment of
  // writing.
  for (const auto& mtime : {Json::null(), Json::integer(0), Json::integer(-5)}) {
    EXPECT_EQ(call("write_page", {{"path", J(w("p.md"))}, {"content", J("x")}, {"mtime", mtime}}), "ok:null");
    EXPECT_GE(mtime_of(wiki() / "p.md"), before);
  }
  EXPECT_EQ(call("write_page", {{"path", J(w("p.md"))}, {"content", J("x")}, {"mtime", Json::integer(1700000000)}}),
            "ok:null");
  EXPECT_EQ(mtime_of(wiki() / "p.md"), 1700000000);
}

TEST_F(PageCommands, WriteUpdatesTheIndexEntryEvenWhenTheIndexFails) {
  index_.failing = true;
  EXPECT_EQ(call("write_page", {{"path", J(w("a/b/index.md"))}, {"content", J("body")}}), "ok:null");
  // The entry holds the path, the title, a file name and the body. For an index.md both names come
  // from its folder, so a/b/index.md is recorded as "b" and "b.md".
  EXPECT_EQ(index_.calls(), (std::vector<std::string>{"upsert " + w("a/b/index.md") + " | b | b.md | body"}));
  EXPECT_EQ(index_.last_upsert_wiki, "") << "a page update never opens an index of its own";
}

TEST_F(PageCommands, WriteThroughAFileFailsWithTheSystemsMessage) {
  put("file.md", "kept");
  // The folder to be made is file.md itself, which exists as a file, hence error 17. The write
  // stops there and file.md keeps its text.
  EXPECT_EQ(call("write_page", {{"path", J(w("file.md/p.md"))}, {"content", J("new")}}),
            "err:File exists (os error 17)");
  EXPECT_EQ(get("file.md"), "kept");
  EXPECT_TRUE(index_.calls().empty()) << "a failed write leaves the index alone";
}

TEST_F(PageCommands, RenameOntoAnExistingPathIsRefusedAndLeavesBothFiles) {
  put("a.md", "A");
  put("b.md", "B");
  // A plain rename() would silently replace b.md, so the command must refuse before either file
  // changes.
  EXPECT_EQ(call("rename_page", {{"oldPath", J(w("a.md"))}, {"newPath", J(w("b.md"))}}),
            "err:target already exists: " + w("b.md"));
  EXPECT_EQ(get("a.md"), "A");
  EXPECT_EQ(get("b.md"), "B");
  // A dangling link is an existing entry too: it is never replaced.
  stdfs::create_symlink(wiki() / "gone.md", wiki() / "link.md");
  // A test that follows links would find nothing at link.md, since gone.md does not exist. The
  // refusal shows that the entry itself is what counts.
  EXPECT_EQ(call("rename_page", {{"oldPath", J(w("a.md"))}, {"newPath", J(w("link.md"))}}),
            "err:target already exists: " + w("link.md"));
  EXPECT_TRUE(stdfs::is_symlink(wiki() / "link.md"));
  EXPECT_TRUE(index_.calls().empty());
}

TEST_F(PageCommands, RenameMovesTheIndexEntry) {
  put("a.md", "text");
  EXPECT_EQ(call("rename_page", {{"oldPath", J(w("a.md"))}, {"newPath", J(w("Plan.md"))}}), "ok:null");
  EXPECT_EQ(get("Plan.md"), "text");
  EXPECT_FALSE(has("a.md"));
  // The old entry is removed before the new one is written. The command is given two paths and no
  // text, so the body "text" has to come from the page on disk, and the title comes from the new
  // path.
  EXPECT_EQ(index_.calls(),
            (std::vector<std::string>{"remove " + w("a.md"), "upsert " + w("Plan.md") + " | Plan | Plan.md | text"}));
  EXPECT_EQ(index_.last_upsert_wiki, "");
}

TEST_F(PageCommands, RenameOfAFolderMovesItWithoutAnEntryOfItsOwn) {
  put("dir/p.md", "x");
  EXPECT_EQ(call("rename_page", {{"oldPath", J(w("dir"))}, {"newPath", J(w("moved"))}}), "ok:null");
  EXPECT_EQ(get("moved/p.md"), "x");
  // The one call recorded is for the folder's old path. No upsert follows, neither for the folder
  // nor for moved/p.md.
  EXPECT_EQ(index_.calls(), (std::vector<std::string>{"remove " + w("dir")}));
}

TEST_F(PageCommands, RenameIntoAMissingFolderFailsWithTheSystemsMessage) {
  put("a.md", "A");
  // Unlike write_page, a rename does not create the folders that the new path lacks.
  EXPECT_EQ(call("rename_page", {{"oldPath", J(w("a.md"))}, {"newPath", J(w("no/b.md"))}}),
            "err:No such file or directory (os error 2)");
  EXPECT_EQ(get("a.md"), "A");
}

TEST_F(PageCommands, MoveFileLeavesTheIndexAlone) {
  put("_resources/a.png", "png");
  EXPECT_EQ(call("ensure_dir", {{"path", J(w("x/_resources"))}}), "ok:null");
  EXPECT_EQ(call("move_file", {{"oldPath", J(w("_resources/a.png"))}, {"newPath", J(w("x/_resources/a.png"))}}),
            "ok:null");
  EXPECT_EQ(get("x/_resources/a.png"), "png");
  put("y.png", "y");
  // A move refuses a taken target with the same message as a rename.
  EXPECT_EQ(call("move_file", {{"oldPath", J(w("y.png"))}, {"newPath", J(w("x/_resources/a.png"))}}),
            "err:target already exists: " + w("x/_resources/a.png"));
  EXPECT_TRUE(index_.calls().empty());
}

TEST_F(PageCommands, DeletePageRemovesFilesOnly) {
  put("a.md", "A");
  put("dir/b.md", "B");
  EXPECT_EQ(call("delete_page", {{"path", J(w("a.md"))}}), "ok:null");
  EXPECT_FALSE(has("a.md"));
  // The page is already gone, so a second delete is an error and not a silent success.
  EXPECT_EQ(call("delete_page", {{"path", J(w("a.md"))}}), "err:No such file or directory (os error 2)");
  EXPECT_EQ(call("delete_page", {{"path", J(w("dir"))}}), "err:Is a directory (os error 21)");
  EXPECT_EQ(get("dir/b.md"), "B");
  // Three deletes ran, but only the one that succeeded reached the index.
  EXPECT_EQ(index_.calls(), (std::vector<std::string>{"remove " + w("a.md")})) << "a failed delete keeps the entry";
}

TEST_F(PageCommands, DeleteFolderRemovesEverythingButFollowsNoLink) {
  TempDir elsewhere;
  write_file(elsewhere / "precious.md", "keep");
  put("dir/sub/p.md", "x");
  // The link lies inside the folder to be deleted and leads out of the wiki, so a delete that
  // walked through it would remove precious.md.
  stdfs::create_symlink(elsewhere.path(), wiki() / "dir" / "sub" / "link");
  EXPECT_EQ(call("delete_folder", {{"path", J(w("dir"))}}), "ok:null");
  EXPECT_FALSE(has("dir"));
  EXPECT_EQ(read_file(elsewhere / "precious.md"), "keep");

  put("target/q.md", "q");
  stdfs::create_symlink(wiki() / "target", wiki() / "shortcut");
  // Here the path given is itself a link to a folder. The link is removed and the folder behind it
  // stays.
  EXPECT_EQ(call("delete_folder", {{"path", J(w("shortcut"))}}), "ok:null");
  EXPECT_FALSE(has("shortcut"));
  EXPECT_EQ(get("target/q.md"), "q") << "a link is removed, never what it points to";

  EXPECT_EQ(call("delete_folder", {{"path", J(w("target/q.md"))}}), "err:Not a directory (os error 20)");
  EXPECT_EQ(call("delete_folder", {{"path", J(w("none"))}}), "err:No such file or directory (os error 2)");
  // The index is left alone even by the two deletes that succeeded, in contrast to delete_page.
  EXPECT_TRUE(index_.calls().empty());
}

TEST_F(PageCommands, EnsureDirAndPathExists) {
  EXPECT_EQ(call("ensure_dir", {{"path", J(w("a/b"))}}), "ok:null");
  // Making a folder that is already there succeeds, so callers need not check first.
  EXPECT_EQ(call("ensure_dir", {{"path", J(w("a/b"))}}), "ok:null");
  put("file.md", "");
  EXPECT_EQ(call("ensure_dir", {{"path", J(w("file.md"))}}), "err:File exists (os error 17)");
  // The file is now a parent in the path and not its last part, which changes the error from 17 to
  // 20.
  EXPECT_EQ(call("ensure_dir", {{"path", J(w("file.md/sub"))}}), "err:Not a directory (os error 20)");

  EXPECT_EQ(call("path_exists", {{"path", J(w("a/b"))}}), "ok:true");
  EXPECT_EQ(call("path_exists", {{"path", J(w("file.md"))}}), "ok:true");
  EXPECT_EQ(call("path_exists", {{"path", J(w("nope"))}}), "ok:false");
  stdfs::create_symlink(wiki() / "gone", wiki() / "dangling");
  // This check follows links, so a dangling one does not exist here, although rename_page refuses
  // to replace it.
  EXPECT_EQ(call("path_exists", {{"path", J(w("dangling"))}}), "ok:false");
}

}  // namespace
}  // namespace fw::testing
