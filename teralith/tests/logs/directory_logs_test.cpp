// The directories' records: what garbage collection deleted and what it could not, and a
// meta file that went missing under a watched index.
#include <gtest/gtest.h>

#include <cerrno>

#include "posix_file/fault_injecting_file_system.hpp"
#include "support/log_capture.hpp"
#include "teralith/directory/managed_directory.hpp"
#include "teralith/directory/mmap_directory.hpp"
#include "teralith_common/debug_text.hpp"
#include "test_support/temp_dir.hpp"

namespace teralith {
namespace {

using common::LogLevel;
using fw::testing::TempDir;
using testing::LogCapture;
using testing::LogRecord;

// Expected records carry this target and logs.of filters by it, so records from other targets do
// not enter the comparison.
const std::string kManagedDirectoryLog = "teralith::directory::managed_directory";

TEST(GarbageCollectionRecords, TellWhatWasDeletedAndWhatCouldNotBe) {
  const std::string name = "0123456789abcdef0123456789abcdef.idx";
  struct Case {
    const char* what;
    // Empty means that no file operation is made to fail.
    std::optional<posix_file::Op> fault;
    std::vector<LogRecord> expected;
  };
  // This record comes first in all three cases, even when the lock cannot be opened, so collection
  // announces itself before it tries the lock.
  const LogRecord started{LogLevel::info, kManagedDirectoryLog, "Garbage collect"};
  const Case cases[] = {
      {"nothing fails", std::nullopt, {started, {LogLevel::info, kManagedDirectoryLog, "Deleted \"" + name + "\""}}},
      {"the meta lock cannot be opened", posix_file::Op::open,
       {started, {LogLevel::error, kManagedDirectoryLog, "Failed to acquire lock for GC"}}},
      {"the deletion fails", posix_file::Op::unlink,
       {started, {LogLevel::error, kManagedDirectoryLog, "Failed to delete \"" + name + "\""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    // Shared with the directory, so the test can still arm a fault after the directory has been
    // built on it.
    auto fs = std::make_shared<posix_file::FaultInjectingFileSystem>();
    auto dir =
        ManagedDirectory::wrap(std::make_unique<MmapDirectory>(MmapDirectory::open(tmp.path(), fs).value())).value();
    auto file = dir.open_write(name).value();
    ASSERT_TRUE(file->write_all("unused"));
    ASSERT_TRUE(common::terminate(std::move(file)));
    // Armed only once the file is written and closed: an open fault set earlier would hit
    // open_write instead of the lock file.
    if (c.fault) fs->fail(*c.fault, 1);
    LogCapture logs(LogLevel::info);
    // The living set leaves out the .idx file, which makes it the one candidate for deletion.
    auto collected = dir.garbage_collect([] { return std::unordered_set<std::string>{"meta.json"}; });
    // Only the lock failure turns the whole call into an error. A failed unlink still returns a
    // value, and an empty fault compares unequal to Op::open, so the first case expects a value
    // too.
    EXPECT_EQ(collected.has_value(), c.fault != posix_file::Op::open);
    EXPECT_EQ(logs.of({kManagedDirectoryLog}), c.expected);
  }
}

TEST(WatchRecords, AMissingMetaFileIsReportedUntilItIsBack) {
  TempDir tmp;
  LogCapture logs(LogLevel::info);
  MmapDirectory dir = MmapDirectory::open(tmp.path()).value();
  const std::string target = "teralith::directory::mmap_directory::file_watcher";
  const std::string meta = common::debug_path(tmp / "meta.json");
  // The folder is still empty here, so the watcher finds no meta.json and has something to warn
  // about.
  WatchHandle handle = dir.watch([] {}).value();
  const auto missing = logs.wait_for([&](const LogRecord& r) { return r.target == target; });
  ASSERT_TRUE(missing);
  const std::string not_found = common::IoError::from_errno(ENOENT).debug();
  EXPECT_EQ(*missing, (LogRecord{LogLevel::warn, target, "Failed to open meta file " + meta + ": " + not_found}));
  tmp.write("meta.json", "{}");
  // Matches on level alone; the full comparison below checks the target and text. The file's first
  // appearance is reported as a modification.
  const auto modified = logs.wait_for([&](const LogRecord& r) { return r.level == LogLevel::info; });
  ASSERT_TRUE(modified);
  EXPECT_EQ(*modified, (LogRecord{LogLevel::info, target, "Meta file " + meta + " was modified"}));
}

}  // namespace
}  // namespace teralith
