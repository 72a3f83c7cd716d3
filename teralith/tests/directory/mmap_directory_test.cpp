/*
 * Exercises MmapDirectory on real files in a temporary folder, from opening the folder to writing,
 * reading, deleting and locking. Most tests open a directory on a TempDir, act through it, and
 * then check the result either through the directory or straight on disk through the TempDir. The
 * later tests depend on POSIX behaviour: mapped bytes that outlive a replaced or deleted file, and
 * locks that hold between handles, threads and processes.
 */
#include "teralith/directory/mmap_directory.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "test_support/temp_dir.hpp"

namespace teralith {
namespace {

using fw::testing::TempDir;

// Copies the bytes into a string, so the result does not depend on the view, which ends with this
// function.
std::string read_all(const MmapDirectory& dir, const std::string& name) {
  auto bytes = dir.open_read(name).value().read_bytes().value();
  return std::string(bytes.as_string_view());
}

// The span does not own its bytes, so the text must outlive it. The callers pass string literals,
// which do.
std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Opening fails with different errors for a path that is missing and for one that is a plain file.
TEST(MmapDirectory, OpeningChecksTheFolder) {
  TempDir tmp;
  auto missing = MmapDirectory::open(tmp / "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Directory does not exist: '" + (tmp / "nope").native() + "'.");
  tmp.write("file", "x");
  auto file = MmapDirectory::open(tmp / "file");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().kind(), OpenDirectoryError::Kind::NotADirectory);
  auto dir = MmapDirectory::open(tmp.path()).value();
  // The root is the resolved path. A temporary folder may be reached through a symlink, so
  // comparing with tmp.path() directly could fail.
  EXPECT_EQ(dir.root(), std::filesystem::canonical(tmp.path()));
  EXPECT_EQ(dir.debug(), "MmapDirectory(\"" + dir.root().native() + "\")");
}

TEST(MmapDirectory, WriteTerminateReadBack) {
  TempDir tmp;
  auto dir = MmapDirectory::open(tmp.path()).value();
  auto writer = dir.open_write("a.bin").value();
  ASSERT_TRUE(writer->write_all(std::string_view("hello ")));
  ASSERT_TRUE(writer->write_all(std::string(20000, 'x')));
  // terminate takes the writer by move, so nothing can be written through it afterwards, and the
  // file is read back after this step.
  ASSERT_TRUE(common::terminate(std::move(writer)));
  const std::string content = read_all(dir, "a.bin");
  // 6 bytes from the first write and 20000 from the second make 20006; the prefix "hello x" shows
  // that the two parts join in order.
  EXPECT_EQ(content.size(), 20006u);
  EXPECT_TRUE(content.starts_with("hello x"));
  EXPECT_TRUE(dir.exists("a.bin").value());
  EXPECT_FALSE(dir.exists("b.bin").value());
}

TEST(MmapDirectory, OpenWriteNeverReplacesAFile) {
  TempDir tmp;
  tmp.write("a.bin", "old");
  auto dir = MmapDirectory::open(tmp.path()).value();
  auto again = dir.open_write("a.bin");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), "File already exists: 'a.bin'");
  EXPECT_EQ(tmp.read("a.bin"), "old");
}

TEST(MmapDirectory, MissingFilesAndEmptyFiles) {
  TempDir tmp;
  auto dir = MmapDirectory::open(tmp.path()).value();
  auto missing = dir.get_file_handle("x.idx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), OpenReadError::Kind::FileDoesNotExist);
  EXPECT_EQ(missing.error().path(), dir.root() / "x.idx");  // the full path
  auto atomic = dir.atomic_read("meta.json");
  ASSERT_FALSE(atomic);
  EXPECT_EQ(atomic.error().display(), "Files does not exist: \"meta.json\"");  // the relative path
  auto del = dir.delete_file("x.idx");
  ASSERT_FALSE(del);
  EXPECT_EQ(del.error().kind(), DeleteError::Kind::FileDoesNotExist);

  tmp.write("empty", "");
  // An empty file gives an empty slice and leaves no entry in the map cache. POSIX mmap rejects a
  // length of zero, so such a file cannot be mapped like the others.
  EXPECT_TRUE(dir.open_read("empty").value().is_empty());
  EXPECT_EQ(dir.num_cached_maps(), 0u);
}

TEST(MmapDirectory, MapsAreSharedWhileHeldAndRemappedAfter) {
  TempDir tmp;
  tmp.write("f", "abcdef");
  auto dir = MmapDirectory::open(tmp.path()).value();
  {
    auto first = dir.open_read("f").value().read_bytes().value();
    auto second = dir.open_read("f").value().read_bytes().value();
    // Equal addresses show that both reads share one map, which a comparison of contents would not
    // prove.
    EXPECT_EQ(first.data(), second.data());
    EXPECT_EQ(dir.num_cached_maps(), 1u);
  }
  // Both views ended with the block above. The count falls to 0, so the cache must not keep a map
  // alive by itself, and the next read has to map the file again.
  EXPECT_EQ(dir.num_cached_maps(), 0u);
  EXPECT_EQ(read_all(dir, "f"), "abcdef");
}

TEST(MmapDirectory, AtomicWriteKeepsOldReadersAndLeavesNoTemporaryFile) {
  TempDir tmp;
  auto dir = MmapDirectory::open(tmp.path()).value();
  ASSERT_TRUE(dir.atomic_write("meta.json", bytes_of("version one")));
  auto old_view = dir.open_read("meta.json").value().read_bytes().value();
  ASSERT_TRUE(dir.atomic_write("meta.json", bytes_of("v2")));
  // The old view was taken before the second write and must keep its 11 bytes. Overwriting the
  // file in place would change or cut off the bytes under this reader, so the new content has to
  // arrive as a different file under the same name.
  EXPECT_EQ(old_view.as_string_view(), "version one");
  auto fresh = dir.atomic_read("meta.json").value();
  EXPECT_EQ(std::string(fresh.begin(), fresh.end()), "v2");
  EXPECT_EQ(tmp.names(), std::vector<std::string>{"meta.json"});
}

TEST(MmapDirectory, FailedAtomicWriteLeavesNoTemporaryFile) {
  TempDir tmp;
  auto dir = MmapDirectory::open(tmp.path()).value();
  std::filesystem::create_directory(tmp / "meta.json");  // rename over a folder fails
  tmp.write("meta.json/keep", "x");
  auto r = dir.atomic_write("meta.json", bytes_of("new"));
  EXPECT_FALSE(r);
  // The folder is still the sole entry, so the failed write has removed whatever temporary file it
  // made.
  EXPECT_EQ(tmp.names(), std::vector<std::string>{"meta.json"});
}

TEST(MmapDirectory, WriterLockConflictsInTheSameProcess) {
  TempDir tmp;
  auto dir = MmapDirectory::open(tmp.path()).value();
  // A second directory object on the same folder must be refused too. POSIX record locks from
  // fcntl belong to the process and would not conflict here.
  auto other_handle = MmapDirectory::open(tmp.path()).value();
  auto first = dir.acquire_lock(index_writer_lock());
  ASSERT_TRUE(first);
  auto second = other_handle.acquire_lock(index_writer_lock());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind(), LockError::Kind::LockBusy);
  first->release();
  EXPECT_TRUE(other_handle.acquire_lock(index_writer_lock()));
  EXPECT_TRUE(std::filesystem::exists(tmp / ".teralith-writer.lock"));
}

TEST(MmapDirectory, WriterLockConflictsWithAChildProcess) {
  TempDir tmp;
  auto dir = MmapDirectory::open(tmp.path()).value();
  auto held = dir.acquire_lock(index_writer_lock());
  ASSERT_TRUE(held);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit code, 0 meaning that the lock was busy. It leaves with
  // _exit so that no destructors run in it; the inherited TempDir belongs to the parent, which
  // still uses the folder.
  if (child == 0) {
    auto again = MmapDirectory::open(tmp.path()).value().acquire_lock(index_writer_lock());
    ::_exit(!again && again.error().kind() == LockError::Kind::LockBusy ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code, so this is checked before WEXITSTATUS is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child process took a held writer lock";
}

// Unlike the writer lock, the meta lock makes a second caller wait instead of returning LockBusy.
TEST(MmapDirectory, MetaLockWaitsForItsHolder) {
  TempDir tmp;
  auto dir = MmapDirectory::open(tmp.path()).value();
  auto held = dir.acquire_lock(meta_lock()).value();
  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    auto lock = dir.acquire_lock(meta_lock());
    acquired = lock.has_value();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // An EXPECT is needed here: an ASSERT would leave the function while the thread is still
  // joinable, and its destructor would then end the process.
  EXPECT_FALSE(acquired.load());
  // The release must come before join, because the waiter cannot finish while the lock is held.
  held.release();
  waiter.join();
  EXPECT_TRUE(acquired.load());
}

// The lock name already exists as a symlink to another file. Taking the lock must fail with
// IoError, not LockBusy, and leave the target's content as it was.
TEST(MmapDirectory, LockFileSymlinkIsNotFollowed) {
  TempDir tmp;
  tmp.write("target", "keep");
  std::filesystem::create_symlink(tmp / "target", tmp / ".teralith-writer.lock");
  auto dir = MmapDirectory::open(tmp.path()).value();
  auto lock = dir.acquire_lock(index_writer_lock());
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind(), LockError::Kind::IoError);
  EXPECT_EQ(tmp.read("target"), "keep");
}

TEST(MmapDirectory, DeletedFileStaysReadableThroughAHeldView) {
  TempDir tmp;
  tmp.write("seg.store", "stored bytes");
  auto dir = MmapDirectory::open(tmp.path()).value();
  auto slice = dir.open_read("seg.store").value();
  // The slice is opened before the deletion and read after it. POSIX keeps the data of an unlinked
  // file while it is still open or mapped, though its name is gone at once.
  ASSERT_TRUE(dir.delete_file("seg.store"));
  EXPECT_EQ(slice.read_bytes().value().as_string_view(), "stored bytes");
  EXPECT_FALSE(dir.exists("seg.store").value());
}

}  // namespace
}  // namespace teralith
