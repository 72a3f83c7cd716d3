// Snapshots keep each file at its wiki path under ".ferrowood-backup/<label>", mode included.
#include <sys/stat.h>

#include "support/wiki_fixture.hpp"

namespace fw::testing {
namespace {

namespace stdfs = std::filesystem;

using Snapshots = WikiTest;

// Copies chosen wiki files into a labelled backup folder and checks the copies, the answer and
// what is left on disk after a refusal. This helper builds the command's arguments and returns its
// raw answer, which on success is the path of the snapshot folder. Files missing from the wiki and
// folders are skipped without an error, while a bad label or path fails the whole call.
std::string snapshot(const std::string& wiki, std::vector<std::string> rel, const std::string& label) {
  Json paths = Json::array();
  for (auto& r : rel) paths.push(J(r));
  return invoke("snapshot_paths", object({{"wikiDir", J(wiki)}, {"relPaths", paths}, {"label", J(label)}}));
}

TEST_F(Snapshots, CopiesListedFilesAndSkipsTheRest) {
  put("_resources/a.png", "png");
  put("notes/p.md", "page");
  ::chmod(w("notes/p.md").c_str(), 0751);
  put("folder/x.md", "");
  EXPECT_EQ(snapshot(wiki().string(), {"_resources/a.png", "missing.md", "folder", "notes/p.md"}, "L"),
            "ok:\"" + w(".ferrowood-backup/L") + "\"");
  EXPECT_EQ(get(".ferrowood-backup/L/_resources/a.png"), "png");
  EXPECT_EQ(get(".ferrowood-backup/L/notes/p.md"), "page");
  EXPECT_FALSE(has(".ferrowood-backup/L/folder"));
  struct stat st;
  ASSERT_EQ(::stat(w(".ferrowood-backup/L/notes/p.md").c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type that stat puts in the same field.
  // 0751 is unlike the usual mode of a new file, so a copy that ignored the mode would fail here.
  EXPECT_EQ(st.st_mode & 07777, 0751u);

  put("notes/p.md", "changed");
  EXPECT_EQ(snapshot(wiki().string(), {"notes/p.md"}, "L"), "ok:\"" + w(".ferrowood-backup/L") + "\"");
  EXPECT_EQ(get(".ferrowood-backup/L/notes/p.md"), "changed") << "the same label replaces the earlier copy";
}

TEST_F(Snapshots, NothingListedCreatesNothing) {
  EXPECT_EQ(snapshot(wiki().string(), {}, "L"), "ok:\"" + w(".ferrowood-backup/L") + "\"");
  // The answer names the snapshot folder even though it was not created, so a caller cannot take
  // the path as proof that it exists.
  EXPECT_EQ(snapshot(wiki().string(), {"missing.md"}, "L"), "ok:\"" + w(".ferrowood-backup/L") + "\"");
  EXPECT_TRUE(listing().empty());
}

TEST_F(Snapshots, LabelsAndPathsFromOutsideAreRefusedBeforeAnyCopy) {
  put("a.md", "a");
  TempDir outside;
  write_file(outside / "secret.txt", "s");
  stdfs::create_symlink(outside / "secret.txt", wiki() / "leak.txt");
  // The snapshots run while this array is being filled, so one listing afterwards covers all of
  // them. In the path cases a.md comes first in the list: if files were copied as they were
  // checked, it would already be in the backup folder when the second path is refused.
  const std::pair<std::string, std::string> cases[] = {
      {snapshot(wiki().string(), {"a.md"}, "../escape"), "err:Invalid snapshot label: ../escape"},
      {snapshot(wiki().string(), {"a.md"}, ".."), "err:Invalid snapshot label: .."},
      {snapshot(wiki().string(), {"a.md"}, "/tmp/abs"), "err:Invalid snapshot label: /tmp/abs"},
      {snapshot(wiki().string(), {"a.md"}, ""), "err:Invalid snapshot label: "},
      {snapshot(wiki().string(), {"a.md", "../outside.md"}, "L"), "err:Invalid snapshot path: ../outside.md"},
      {snapshot(wiki().string(), {"a.md", "/etc/passwd"}, "L"), "err:Invalid snapshot path: /etc/passwd"},
      {snapshot(wiki().string(), {"a.md", "a//b"}, "L"), "err:Invalid snapshot path: a//b"},
      {snapshot(wiki().string(), {"a.md", "leak.txt"}, "L"), "err:path is outside the wiki folder: " + w("leak.txt")},
  };
  for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
  EXPECT_EQ(listing(), (std::vector<std::string>{"a.md", "leak.txt"}));
}

TEST_F(Snapshots, ABackupFolderLinkedOutsideIsNotWrittenThrough) {
  put("a.md", "a");
  TempDir outside;
  // The label and the listed path are both valid here; it is the link that leads the destination
  // out of the wiki.
  stdfs::create_symlink(outside.path(), wiki() / ".ferrowood-backup");
  EXPECT_EQ(snapshot(wiki().string(), {"a.md"}, "L"),
            "err:path is outside the wiki folder: " + w(".ferrowood-backup/L/a.md"));
  EXPECT_TRUE(stdfs::is_empty(outside.path()));
}

TEST_F(Snapshots, UnwritableSnapshotFolderFailsWithTheSystemsMessage) {
  put("a.md", "a");
  // With a plain file in the folder's place the directories below it cannot be made, and the
  // system's error 20 is passed on.
  put(".ferrowood-backup", "a file where the folder should be");
  EXPECT_EQ(snapshot(wiki().string(), {"a.md"}, "L"), "err:Not a directory (os error 20)");
}

}  // namespace
}  // namespace fw::testing
