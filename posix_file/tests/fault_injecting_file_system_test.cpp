// The crash model of the test double: what survives a crash is what was flushed, content
// by the file's fsync and names by their folder's fsync.
#include "posix_file/fault_injecting_file_system.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "posix_file/durable_write.hpp"
#include "test_support/temp_dir.hpp"

namespace posix_file {
namespace {

namespace stdfs = std::filesystem;

// put() writes through std::ofstream, past fs_, and the tests count on such content surviving a
// crash with no flush. Only changes made through fs_ are put at risk.
class CrashModel : public ::testing::Test {
 protected:
  void put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::optional<std::string> get(const std::string& name) {
    if (!stdfs::exists(dir_ / name)) return std::nullopt;
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  File open(const std::string& name, int flags) { return open_file(fs_, dir_ / name, flags, 0644).value(); }
  // A failed ASSERT_TRUE here returns from this helper only; the calling test runs on, already
  // marked as failed.
  void sync_dir() { ASSERT_TRUE(sync_folder(fs_, dir_)); }

  fw::testing::TempDir tmp_;
  // Initialised from tmp_, so it must stay declared after it.
  stdfs::path dir_ = tmp_.path();
  FaultInjectingFileSystem fs_;
};

TEST_F(CrashModel, UnflushedWritesAreLost) {
  put("a", "before");
  // O_TRUNC has already emptied the file on disk, so the crash has to bring the old content back,
  // not just drop the new.
  File f = open("a", O_WRONLY | O_TRUNC);
  ASSERT_TRUE(f.write_all(as_bytes("after")));
  ASSERT_TRUE(f.close());
  fs_.crash();
  EXPECT_EQ(get("a"), "before");
}

TEST_F(CrashModel, FlushedWritesSurviveButLaterOnesDoNot) {
  put("a", "before");
  File f = open("a", O_WRONLY | O_TRUNC);
  ASSERT_TRUE(f.write_all(as_bytes("flushed")));
  ASSERT_TRUE(f.sync());
  // Continues at offset 7, right after "flushed"; the crash must cut the file back to those 7
  // bytes while f is still open.
  ASSERT_TRUE(f.write_all(as_bytes(" and more")));
  fs_.crash();
  EXPECT_EQ(get("a"), "flushed");
}

TEST_F(CrashModel, NamesNeedTheirFolderFlushed) {
  File created = open("new", O_WRONLY | O_CREAT | O_EXCL);
  ASSERT_TRUE(created.write_all(as_bytes("x")));
  ASSERT_TRUE(created.sync());
  ASSERT_TRUE(created.close());
  put("gone", "kept");
  ASSERT_TRUE(fs_.unlink(dir_ / "gone"));
  fs_.crash();
  EXPECT_EQ(get("new"), std::nullopt) << "created, but the folder was not flushed";
  EXPECT_EQ(get("gone"), "kept") << "removed, but the folder was not flushed";

  // O_EXCL makes this open fail if the crash left the name "new" in place.
  File again = open("new", O_WRONLY | O_CREAT | O_EXCL);
  ASSERT_TRUE(again.close());
  sync_dir();
  ASSERT_TRUE(fs_.unlink(dir_ / "gone"));
  sync_dir();
  fs_.crash();
  EXPECT_EQ(get("new"), "") << "named durably, content never flushed";
  EXPECT_EQ(get("gone"), std::nullopt);
}

TEST_F(CrashModel, AnUnflushedRenameIsUndone) {
  put("target", "old");
  put("source", "new");
  ASSERT_TRUE(fs_.rename(dir_ / "source", dir_ / "target"));
  fs_.crash();
  EXPECT_EQ(get("target"), "old");
  EXPECT_EQ(get("source"), "new");

  // Repeats the rename from the restored state, so that the folder's flush is the only difference
  // between the two outcomes.
  ASSERT_TRUE(fs_.rename(dir_ / "source", dir_ / "target"));
  sync_dir();
  fs_.crash();
  EXPECT_EQ(get("target"), "new");
  EXPECT_EQ(get("source"), std::nullopt);
}

TEST_F(CrashModel, FaultsHitTheChosenCallsOnly) {
  fs_.fail(Op::unlink, 2, EACCES);
  put("a", "");
  put("b", "");
  put("c", "");
  EXPECT_TRUE(fs_.unlink(dir_ / "a"));
  auto second = fs_.unlink(dir_ / "b");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, EACCES);
  EXPECT_EQ(second.error().path, dir_ / "b");
  EXPECT_TRUE(get("b")) << "a failed call is not made";
  EXPECT_TRUE(fs_.unlink(dir_ / "c"));
  // Three unlinks have gone before, yet 1 has to hit the next call; the final true keeps the fault
  // up for the call after it.
  fs_.fail(Op::unlink, 1, EIO, true);
  EXPECT_FALSE(fs_.unlink(dir_ / "b"));
  EXPECT_FALSE(fs_.unlink(dir_ / "b"));
  // Failed calls count too: a, b, c, then b twice.
  EXPECT_EQ(fs_.calls(Op::unlink), 5);
}

}  // namespace
}  // namespace posix_file
