// Attachments under "_resources" with names that never overwrite, and files as Base64.
#include <sys/stat.h>

#include "support/wiki_fixture.hpp"

namespace fw::testing {
namespace {

namespace stdfs = std::filesystem;

using Attachments = WikiTest;

// Runs the command as the front end would. The answer is one string: "ok:" and the JSON result, or
// "err:" and the message.
std::string save(const std::string& wiki, const std::string& page, const std::string& name,
                 const std::string& data) {
  return invoke("save_resource", object({{"wikiDir", J(wiki)}, {"pagePath", J(page)}, {"fileName", J(name)},
                                         {"dataBase64", J(data)}}));
}

TEST_F(Attachments, NamesCountUpAndNeverReplace) {
  const std::string W = wiki().string();
  const std::string page = w("sub/folder/page.md");
  // "aGk=" decodes to "hi" and "aG8=" to "ho", so the contents read back below show which call
  // wrote which file. The first clash gets the number 2, not 1.
  EXPECT_EQ(save(W, page, "photo.png", "aGk="), "ok:\"_resources/photo.png\"");
  EXPECT_EQ(save(W, page, "photo.png", "aG8="), "ok:\"_resources/photo-2.png\"");
  // Empty Base64 is valid data and stores an empty file.
  EXPECT_EQ(save(W, page, "photo.png", ""), "ok:\"_resources/photo-3.png\"");
  EXPECT_EQ(get("_resources/photo.png"), "hi");
  EXPECT_EQ(get("_resources/photo-2.png"), "ho");
  EXPECT_EQ(get("_resources/photo-3.png"), "");

  put("_resources/archive.tar.gz", "");
  put("_resources/README", "");
  put("_resources/.gitignore", "");
  // A folder and a link whose target is missing both occupy their names. A plain existence check
  // follows links and would report the dangling one as free.
  stdfs::create_directories(wiki() / "_resources" / "dir.png");
  stdfs::create_symlink(wiki() / "nowhere", wiki() / "_resources" / "dangling.png");
  // The number goes before the last extension only, hence "archive.tar-2.gz". A name without a
  // dot, or with only a leading one, has no extension and takes the number at its end.
  EXPECT_EQ(save(W, page, "archive.tar.gz", ""), "ok:\"_resources/archive.tar-2.gz\"");
  EXPECT_EQ(save(W, page, "README", ""), "ok:\"_resources/README-2\"");
  EXPECT_EQ(save(W, page, ".gitignore", ""), "ok:\"_resources/.gitignore-2\"");
  EXPECT_EQ(save(W, page, "dir.png", ""), "ok:\"_resources/dir-2.png\"");
  EXPECT_EQ(save(W, page, "dangling.png", "eA=="), "ok:\"_resources/dangling-2.png\"");
  EXPECT_FALSE(stdfs::exists(wiki() / "nowhere")) << "never written through a link";
  // The page's path only has to lie under the wiki folder; neither the page nor its folders need
  // to exist.
  EXPECT_FALSE(has("sub")) << "the page's own folder is not used";
}

TEST_F(Attachments, RefusalsWriteNothing) {
  const std::string W = wiki().string();
  const std::string page = w("p.md");
  // The commands run while this array is filled, so all of them are done before the listing is
  // checked. The path W + "2/p.md" shares the wiki's path as a text prefix without being inside
  // it, so the comparison must respect folder boundaries. In the decoding error, 32 is the
  // character code of the space at offset 1.
  const std::pair<std::string, std::string> cases[] = {
      {save(W, "/elsewhere/p.md", "a.png", "aGk="), "err:Page path is not under wiki directory"},
      {save(W, W + "2/p.md", "a.png", "aGk="), "err:Page path is not under wiki directory"},
      {save(W, page, "a.png", "aGk"), "err:Base64 decode error: Invalid padding"},
      {save(W, page, "a.png", "a Gk="), "err:Base64 decode error: Invalid symbol 32, offset 1."},
      {save(W, page, "", "aGk="), "err:Invalid file name: "},
      {save(W, page, "../x.png", "aGk="), "err:Invalid file name: ../x.png"},
      {save(W, page, "/etc/x.png", "aGk="), "err:Invalid file name: /etc/x.png"},
      {save(W, page, "a\\b.png", "aGk="), "err:Invalid file name: a\\b.png"},
      {save(W, page, "..", "aGk="), "err:Invalid file name: .."},
  };
  for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
  // Even the "_resources" folder must not appear, so checks and decoding come before any folder is
  // made.
  EXPECT_TRUE(listing().empty());
}

// The wiki path and page path are both fine here; only the storage folder itself leads out. The
// error names the link inside the wiki, not the place it points to.
TEST_F(Attachments, ResourcesFolderLinkedOutsideIsRefused) {
  TempDir outside;
  stdfs::create_symlink(outside.path(), wiki() / "_resources");
  EXPECT_EQ(save(wiki().string(), w("p.md"), "a.png", "aGk="),
            "err:path is outside the wiki folder: " + w("_resources"));
  EXPECT_TRUE(stdfs::is_empty(outside.path()));
}

TEST_F(Attachments, BinaryRoundTripAndAtomicReplace) {
  std::string bytes;
  // Covers each byte value once, including zero and line breaks, which text handling could cut off
  // or change.
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  put("bin/all.dat", bytes);
  const std::string read = call("read_binary_base64", {{"path", J(w("bin/all.dat"))}});
  ASSERT_TRUE(read.starts_with("ok:\"")) << read;
  // Strips the four characters ok:" at the front and the closing quote, five in all, leaving the
  // bare Base64.
  const std::string b64 = read.substr(4, read.size() - 5);
  // The missing folders "deep" and "new" are created on the way.
  EXPECT_EQ(call("write_binary_base64", {{"path", J(w("deep/new/copy.dat"))}, {"dataBase64", J(b64)}}), "ok:null");
  EXPECT_EQ(get("deep/new/copy.dat"), bytes);

  put("empty.dat", "");
  EXPECT_EQ(call("read_binary_base64", {{"path", J(w("empty.dat"))}}), "ok:\"\"");
  EXPECT_EQ(call("read_binary_base64", {{"path", J(w("none"))}}), "err:No such file or directory (os error 2)");

  // Replacing keeps the file's permission bits and never writes through a link.
  put("kept.dat", "old");
  ::chmod(w("kept.dat").c_str(), 0640);
  // "bmV3" decodes to "new".
  EXPECT_EQ(call("write_binary_base64", {{"path", J(w("kept.dat"))}, {"dataBase64", J("bmV3")}}), "ok:null");
  EXPECT_EQ(get("kept.dat"), "new");
  struct stat st;
  ASSERT_EQ(::stat(w("kept.dat").c_str(), &st), 0);
  // The mask drops the file-type bits of st_mode and keeps the permission bits, with setuid,
  // setgid and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // "bmV3" is already a full group of four, so the extra "=" is an error. The existing file must
  // survive this, as the data decodes before the target is touched.
  EXPECT_EQ(call("write_binary_base64", {{"path", J(w("kept.dat"))}, {"dataBase64", J("bmV3=")}}),
            "err:Base64 decode error: Invalid padding");
  EXPECT_EQ(call("write_binary_base64", {{"path", J(w("fresh/x.dat"))}, {"dataBase64", J("!")}}),
            "err:Base64 decode error: Invalid symbol 33, offset 0.");
  EXPECT_FALSE(has("fresh")) << "nothing is created before the data decodes";
  // The exact listing shows that the two failed writes left no new entries behind.
  EXPECT_EQ(listing(), (std::vector<std::string>{"bin/", "bin/all.dat", "deep/", "deep/new/", "deep/new/copy.dat",
                                                 "empty.dat", "kept.dat"}));
}

}  // namespace
}  // namespace fw::testing
