// The durable writes under failed calls and simulated crashes: every failure is reported,
// and what a crash leaves is the old file or the new one, never a torn or missing one.
#include "posix_file/durable_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "posix_file/fault_injecting_file_system.hpp"
#include "test_support/temp_dir.hpp"

namespace posix_file {
namespace {

namespace stdfs = std::filesystem;

using fw::testing::TempDir;

void put(const stdfs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::optional<std::string> get(const stdfs::path& path) {
  if (!stdfs::exists(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DurableWrite : public ::testing::Test {
 protected:
  TempDir tmp_;
  FaultInjectingFileSystem fs_;
  stdfs::path page_ = tmp_.path() / "page.md";
};

TEST_F(DurableWrite, ReplaceMakesTheNewBytesDurable) {
  put(page_, "old");
  ASSERT_TRUE(replace_atomically(fs_, page_, as_bytes("new")));
  EXPECT_EQ(fs_.calls(Op::fsync), 2) << "the file, then its folder";
  fs_.crash();
  EXPECT_EQ(get(page_), "new");
  EXPECT_EQ(tmp_.names(), std::vector<std::string>{"page.md"});
}

// Each call of each kind fails in turn: the replace reports it, and the page holds its old
// bytes both at once (for failures before the rename) and after a crash (always). The
// calls are: open, write, fsync and close of the temporary file, the rename, then open
// and fsync of the folder (whose close cannot lose anything and is not counted on).
TEST_F(DurableWrite, EveryFailedCallLeavesTheOldFile) {
  for (Op op : {Op::open, Op::write, Op::fsync, Op::close, Op::rename}) {
    FaultInjectingFileSystem counter;
    put(page_, "old");
    ASSERT_TRUE(replace_atomically(counter, page_, as_bytes("new")));
    const int total = op == Op::close ? 1 : counter.calls(op);
    ASSERT_GT(total, 0);
    for (int n = 1; n <= total; ++n) {
      SCOPED_TRACE(testing::Message() << "call " << n << " of kind " << static_cast<int>(op));
      put(page_, "old");
      fs_.fail(op, n);
      auto r = replace_atomically(fs_, page_, as_bytes("new"));
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, EIO);
      EXPECT_EQ(r.error().op, op);
      const bool published = n == 2;  // the folder's open and flush come after the rename
      EXPECT_EQ(get(page_), published ? "new" : "old");
      EXPECT_EQ(tmp_.names(), std::vector<std::string>{"page.md"}) << "no temporary file stays";
      fs_.crash();
      EXPECT_EQ(get(page_), "old");
    }
  }
}

TEST_F(DurableWrite, ACallerThatFlushesTheFolderItselfGetsTheRenameUnflushed) {
  put(page_, "old");
  ReplaceOptions options;
  options.sync_folder = false;
  ASSERT_TRUE(replace_atomically(fs_, page_, as_bytes("new"), options));
  EXPECT_EQ(fs_.calls(Op::fsync), 1);
  fs_.crash();
  EXPECT_EQ(get(page_), "old");
}

TEST_F(DurableWrite, AFailedWriteOfANewTargetLeavesNothing) {
  fs_.fail(Op::fsync, 1);
  ASSERT_FALSE(replace_atomically(fs_, page_, as_bytes("new")));
  EXPECT_TRUE(tmp_.names().empty());
}

TEST_F(DurableWrite, ShortWritesAreContinued) {
  class OneByteAtATime final : public FileSystem {
   public:
    Result<int> open(const stdfs::path& p, int f, mode_t m) override { return real.open(p, f, m); }
    Result<size_t> write(int fd, std::span<const uint8_t> b) override { return real.write(fd, b.first(1)); }
    Result<void> fsync(int fd) override { return real.fsync(fd); }
    Result<void> close(int fd) override { return real.close(fd); }
    Result<void> rename(const stdfs::path& a, const stdfs::path& b) override { return real.rename(a, b); }
    Result<void> rename_no_replace(const stdfs::path& a, const stdfs::path& b) override {
      return real.rename_no_replace(a, b);
    }
    Result<void> unlink(const stdfs::path& p) override { return real.unlink(p); }
    FileSystem& real = system_file_system();
  } fs;
  ASSERT_TRUE(replace_atomically(fs, page_, as_bytes("several bytes")));
  EXPECT_EQ(get(page_), "several bytes");
}

// Temporary names are random; a folder where every name is taken must not keep us trying.
TEST_F(DurableWrite, TemporaryNameClashesAreTriedABoundedNumberOfTimes) {
  fs_.fail(Op::open, 1, EEXIST, true);
  auto r = replace_atomically(fs_, page_, as_bytes("new"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, EEXIST);
  EXPECT_EQ(fs_.calls(Op::open), 16);
}

TEST_F(DurableWrite, AFolderThatCannotBeFlushedIsNoFailure) {
  fs_.fail(Op::fsync, 2, EINVAL);
  EXPECT_TRUE(replace_atomically(fs_, page_, as_bytes("new")));
  EXPECT_EQ(get(page_), "new");
}

TEST_F(DurableWrite, ModeIsExactWhenGivenElseTheCreationMaskApplies) {
  const mode_t old_mask = ::umask(027);
  ReplaceOptions exact;
  exact.mode = 0604;
  ASSERT_TRUE(replace_atomically(fs_, page_, as_bytes("x"), exact));
  ASSERT_TRUE(replace_atomically(fs_, tmp_.path() / "meta.json", as_bytes("x")));
  ::umask(old_mask);
  struct stat st;
  ASSERT_EQ(::stat(page_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  ASSERT_EQ(::stat((tmp_.path() / "meta.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(DurableWrite, NewFileIsRemovedWhenAnyStepFails) {
  for (Op op : {Op::write, Op::fsync, Op::close}) {
    SCOPED_TRACE(static_cast<int>(op));
    fs_.fail(op, 1);
    auto r = write_new_file(fs_, page_, as_bytes("text"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().op, op);
    EXPECT_FALSE(stdfs::exists(page_));
    fs_.clear_faults();
  }
  put(page_, "mine");
  auto taken = write_new_file(fs_, page_, as_bytes("text"));
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().code, EEXIST);
  EXPECT_EQ(get(page_), "mine") << "an existing file is never opened";
}

}  // namespace
}  // namespace posix_file
