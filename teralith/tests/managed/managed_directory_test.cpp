/*
 * Checks how ManagedDirectory keeps a list of the files it writes, frames their content with a
 * footer, and deletes the ones no longer in use. Names go into memory and into .managed.json
 * before their files are created; garbage collection later compares them with a set of living
 * files supplied by the caller. Most tests use a real temporary folder and wrap it a second time
 * to see what was saved, as opposed to what the first object remembers. Others use a RamDirectory,
 * whose event list shows which saves and syncs took place, or a file system that fails on request.
 * The last test covers the name check that limits what may be deleted.
 */
#include "teralith/directory/managed_directory.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "teralith/directory/footer.hpp"
#include "teralith/directory/mmap_directory.hpp"
#include "teralith/directory/ram_directory.hpp"
#include "posix_file/fault_injecting_file_system.hpp"
#include "teralith_common/binary_serializable.hpp"
#include "test_support/temp_dir.hpp"

namespace teralith {
namespace {

using fw::testing::TempDir;
using Bytes = std::vector<uint8_t>;

// Thirty-two lower-case hex digits, the stem that is_engine_file_name requires of a segment file.
const std::string kSeg = "0123456789abcdef0123456789abcdef";

// Each call reads .managed.json afresh, so calling it again on a folder already in use shows the
// saved list and not the first object's memory.
ManagedDirectory managed(const TempDir& tmp) {
  return ManagedDirectory::wrap(std::make_unique<MmapDirectory>(MmapDirectory::open(tmp.path()).value())).value();
}

// Only a view: the characters must outlive the span, as the string literals passed here do.
std::span<const uint8_t> bytes_of(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Terminating the writer is what completes the file with its footer; a writer merely dropped
// leaves a file that open_read refuses. A failed ASSERT returns from this helper only, and the
// calling test goes on.
void write_file(const Directory& dir, const std::string& name, std::string_view content) {
  auto writer = dir.open_write(name).value();
  ASSERT_TRUE(writer->write_all(content));
  ASSERT_TRUE(common::terminate(std::move(writer)));
}

// A missing list is a normal start, unlike an empty list file, which the next test expects to be
// reported as corruption.
TEST(ManagedDirectory, NewFolderStartsEmptyAndCreatesNoList) {
  TempDir tmp;
  auto dir = managed(tmp);
  EXPECT_TRUE(dir.managed_paths().empty());
  EXPECT_TRUE(tmp.names().empty());
}

TEST(ManagedDirectory, DamagedListIsDataCorruption) {
  // In turn: an object in place of an array, an element that is not a string, text after the
  // array, and a file with no content.
  for (const std::string content : {"{\"a\":1}", "[\"a\", 3]", "[\"a\"] x", ""}) {
    TempDir tmp;
    tmp.write(".managed.json", content);
    auto dir = ManagedDirectory::wrap(std::make_unique<MmapDirectory>(MmapDirectory::open(tmp.path()).value()));
    ASSERT_FALSE(dir) << content;
    const auto* corruption = dir.error().data_corruption();
    ASSERT_NE(corruption, nullptr);
    EXPECT_EQ(corruption->filepath(), std::filesystem::path(".managed.json"));
    EXPECT_TRUE(corruption->comment().starts_with("Managed file cannot be deserialized: ")) << corruption->comment();
    EXPECT_TRUE(corruption->comment().ends_with(". ")) << corruption->comment();
  }
}

// A damaged byte sequence in the list is read as the back end reads file names: one
// replacement character for each maximal invalid subpart.
TEST(ManagedDirectory, ListWithInvalidUtf8IsReadLossily) {
  TempDir tmp;
  // E2 82 begins a three-byte sequence that "b" cannot finish, so both bytes together become one
  // EF BF BD. The literal is split because "\x82b" would be read as a single, longer hex escape.
  tmp.write(".managed.json", "[\"a\xE2\x82" "b\"]");
  EXPECT_EQ(managed(tmp).managed_paths(), (std::vector<std::string>{"a\xEF\xBF\xBD" "b"}));
}

TEST(ManagedDirectory, RegistersWrittenFilesInACompactList) {
  TempDir tmp;
  auto dir = managed(tmp);
  write_file(dir, kSeg + ".idx", "postings");
  ASSERT_TRUE(dir.atomic_write("meta.json", bytes_of("{}")));
  const std::string list = tmp.read(".managed.json");
  // The order of names in the saved file is not fixed, so both are accepted; managed_paths() is
  // compared in one order only.
  EXPECT_TRUE(list == "[\"" + kSeg + ".idx\",\"meta.json\"]\n" || list == "[\"meta.json\",\"" + kSeg + ".idx\"]\n")
      << list;
  // Names beginning with a full stop are written but never managed.
  ASSERT_TRUE(dir.atomic_write(".hidden", bytes_of("x")));
  write_file(dir, ".other", "y");
  EXPECT_EQ(dir.managed_paths(), (std::vector<std::string>{kSeg + ".idx", "meta.json"}));
  // A second wrap reads the list back.
  EXPECT_EQ(managed(tmp).managed_paths(), dir.managed_paths());
}

TEST(ManagedDirectory, OpenWriteOfAnExistingFile) {
  TempDir tmp;
  auto dir = managed(tmp);
  write_file(dir, kSeg + ".pos", "a");
  // The refusal comes from the file already being there, although its name is already managed.
  auto again = dir.open_write(kSeg + ".pos");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), OpenWriteError::Kind::FileAlreadyExists);
  tmp.write("notes.md", "mine");
  EXPECT_FALSE(dir.open_write("notes.md"));
  EXPECT_EQ(tmp.read("notes.md"), "mine");
  // notes.md is now listed although open_write failed, because a name is registered before its
  // file is created. Collection still spares it, since the name is not one the engine makes.
  EXPECT_EQ(dir.managed_paths(), (std::vector<std::string>{kSeg + ".pos", "notes.md"}));
}

TEST(ManagedDirectory, FooterIsAddedOnWriteAndRemovedOnRead) {
  TempDir tmp;
  auto dir = managed(tmp);
  write_file(dir, kSeg + ".store", "document bytes");
  EXPECT_EQ(dir.open_read(kSeg + ".store").value().read_bytes().value().as_string_view(), "document bytes");
  // "document bytes" is 14 bytes long, and the handle reports that length without the footer.
  EXPECT_EQ(dir.get_file_handle(kSeg + ".store").value()->len(), 14u);
  // On disk the footer adds at least 85 bytes to the content.
  EXPECT_GE(std::filesystem::file_size(tmp / (kSeg + ".store")), 14u + 85u);
  // An unfinished file (writer dropped) has no footer and is refused.
  { auto writer = dir.open_write(kSeg + ".term").value(); ASSERT_TRUE(writer->write_all(std::string_view("x"))); }
  auto unfinished = dir.open_read(kSeg + ".term");
  ASSERT_FALSE(unfinished);
  EXPECT_EQ(unfinished.error().kind(), OpenReadError::Kind::IoError);
  EXPECT_EQ(unfinished.error().path(), std::filesystem::path(kSeg + ".term"));
}

TEST(ManagedDirectory, IndexFormatOutsideFourToSevenIsIncompatible) {
  TempDir tmp;
  auto dir = managed(tmp);
  // Takes both ends of the accepted range and the nearest value outside each: 3 and 8 are refused,
  // 4 and 7 are read.
  for (uint32_t format : {3u, 4u, 7u, 8u}) {
    Bytes file = {'b'};
    const Bytes footer = Footer{Version{9, 1, 2, format}, 0}.to_bytes();
    file.insert(file.end(), footer.begin(), footer.end());
    const std::string name = "f" + std::to_string(format);
    // Written past the directory, which would otherwise append a footer of its own after this one.
    tmp.write(name, std::string(file.begin(), file.end()));
    auto read = dir.open_read(name);
    if (format >= 4 && format <= 7) {
      ASSERT_TRUE(read) << format;
      // Only the "b" is left once the footer has been taken off.
      EXPECT_EQ(read->num_bytes(), 1u);
    } else {
      ASSERT_FALSE(read);
      ASSERT_EQ(read.error().kind(), OpenReadError::Kind::IncompatibleIndex);
      EXPECT_EQ(read.error().incompatibility().index_version().index_format_version, format);
      EXPECT_TRUE(read.error().display().starts_with("Index version unsupported: Library version: 7, index version: "));
    }
  }
}

TEST(ManagedDirectory, GarbageCollectionDeletesOnlyUnreferencedEngineFiles) {
  TempDir tmp;
  auto dir = managed(tmp);
  const std::string other = "fedcba9876543210fedcba9876543210";
  write_file(dir, kSeg + ".idx", "a");
  write_file(dir, other + ".idx", "b");
  write_file(dir, other + ".3.del", "c");
  ASSERT_TRUE(dir.atomic_write("meta.json", bytes_of("{}")));
  // Put there without the directory, so it is not in the list and collection does not consider it.
  tmp.write("notes.md", "user file");

  // Of the four listed files, two are named as living. The other segment's .idx and .3.del are
  // left over, hence two deletions.
  auto result = dir.garbage_collect([&] { return std::unordered_set<std::string>{"meta.json", kSeg + ".idx"}; });
  ASSERT_TRUE(result);
  EXPECT_EQ(result->deleted_files.size(), 2u);
  EXPECT_TRUE(result->failed_to_delete_files.empty());
  // The lock file stays in the folder after the collection has let go of the lock.
  EXPECT_EQ(tmp.names(), (std::vector<std::string>{".managed.json", ".teralith-meta.lock", kSeg + ".idx", "meta.json",
                                                   "notes.md"}));
  EXPECT_EQ(dir.managed_paths(), (std::vector<std::string>{kSeg + ".idx", "meta.json"}));
}

TEST(ManagedDirectory, GarbageCollectionRefusesNamesTheEngineCouldNotHaveMade) {
  TempDir outer;
  std::filesystem::create_directory(outer / "index");
  outer.write("x.md", "outside the index");
  const std::string abs = (outer / "abs.md").native();
  outer.write("abs.md", "absolute");
  // A list as something other than the engine could have left it: a parent path, an absolute path,
  // a plain user file, a path that starts like a segment file and climbs out, and one genuine
  // name. The temporary stream closes at the end of the statement, so the content is on disk
  // before wrap reads it.
  std::ofstream(outer / "index" / ".managed.json")
      << "[\"../x.md\",\"" << abs << "\",\"notes.md\",\"" << kSeg << ".idx/../../x.md\",\"" << kSeg << ".idx\"]\n";
  std::ofstream(outer / "index" / "notes.md") << "keep";
  std::ofstream(outer / "index" / (kSeg + ".idx")) << "old segment";

  auto dir = ManagedDirectory::wrap(std::make_unique<MmapDirectory>(MmapDirectory::open(outer / "index").value())).value();
  // None of the five names is living, so the name check alone keeps four of them from being
  // deleted.
  auto result = dir.garbage_collect([] { return std::unordered_set<std::string>{"meta.json"}; });
  ASSERT_TRUE(result);
  ASSERT_EQ(result->deleted_files.size(), 1u);
  EXPECT_EQ(result->deleted_files[0], std::filesystem::path(kSeg + ".idx"));
  EXPECT_TRUE(std::filesystem::exists(outer / "x.md"));
  EXPECT_TRUE(std::filesystem::exists(abs));
  EXPECT_TRUE(std::filesystem::exists(outer / "index" / "notes.md"));
}

TEST(ManagedDirectory, SeveralNamesAreListedWithOneSaveBeforeTheirFilesExist) {
  RamDirectory ram;
  // The clone shares its files and events with ram, which lets the test watch what the wrapper
  // does underneath.
  auto dir = ManagedDirectory::wrap(ram.box_clone()).value();
  // Gets meta.json listed beforehand, so that the registration below meets a name it already has.
  write_file(dir, "meta.json", "{}");
  ram.clear_events();
  // Two new names, one that is never managed because of its full stop, and one already listed: a
  // single save covers them.
  const std::vector<std::string> names{kSeg + ".idx", kSeg + ".term", ".hidden", "meta.json"};
  ASSERT_TRUE(dir.register_managed_files(names));
  EXPECT_EQ(ram.events(), (std::vector<std::string>{"atomic_write .managed.json"}));
  EXPECT_EQ(dir.managed_paths(), (std::vector<std::string>{kSeg + ".idx", kSeg + ".term", "meta.json"}));
  // The files opened afterwards cost no further save.
  ram.clear_events();
  write_file(dir, kSeg + ".idx", "a");
  for (const auto& event : ram.events()) EXPECT_NE(event, "atomic_write .managed.json");
  // And a list read back names them all.
  auto reopened = ManagedDirectory::wrap(ram.box_clone()).value();
  EXPECT_EQ(reopened.managed_paths(), dir.managed_paths());
}

TEST(ManagedDirectory, NamesOfAFailedSaveAreSavedByTheNextRegistration) {
  TempDir tmp;
  auto fs = std::make_shared<posix_file::FaultInjectingFileSystem>();
  auto mmap = std::make_unique<MmapDirectory>(MmapDirectory::open(tmp.path(), fs).value());
  auto dir = ManagedDirectory::wrap(std::move(mmap)).value();
  write_file(dir, "meta.json", "{}");
  const std::vector<std::string> names{kSeg + ".idx", kSeg + ".pos"};
  // The list is saved by an atomic write that ends in a rename. The fault is armed after meta.json
  // is written, because registering that name saves the list as well.
  fs->fail(posix_file::Op::rename, 1);
  ASSERT_FALSE(dir.register_managed_files(names));
  // The failed registration is undone in memory, leaving just the name saved earlier.
  EXPECT_EQ(dir.managed_paths(), (std::vector<std::string>{"meta.json"}));
  // Kept in memory, the names would be skipped here and their files created unlisted.
  write_file(dir, kSeg + ".pos", "p");
  auto reopened = managed(tmp);
  // Writing .pos registered it again and saved it. The .idx name was given up with the failed save
  // and nobody asked for it since, so it is absent.
  EXPECT_EQ(reopened.managed_paths(), (std::vector<std::string>{kSeg + ".pos", "meta.json"}));
}

TEST(ManagedDirectory, CollectionCountsFilesRemovedBehindItsBackAndSkipsNeedlessSaves) {
  RamDirectory ram;
  auto dir = ManagedDirectory::wrap(ram.box_clone()).value();
  write_file(dir, kSeg + ".idx", "a");
  ram.clear_events();
  auto nothing = dir.garbage_collect([&] { return std::unordered_set<std::string>{kSeg + ".idx"}; }).value();
  EXPECT_TRUE(nothing.deleted_files.empty());
  EXPECT_TRUE(ram.events().empty());  // no sync, no rewrite of the list

  // Deleted through ram, so the wrapper still lists a file that no longer exists.
  ASSERT_TRUE(ram.delete_file(kSeg + ".idx"));
  ram.clear_events();
  auto gone = dir.garbage_collect([] { return std::unordered_set<std::string>{}; }).value();
  // A file already gone counts as deleted and its name is dropped. Treating it as a failure would
  // keep the name in the list for good.
  ASSERT_EQ(gone.deleted_files.size(), 1u);
  EXPECT_TRUE(dir.managed_paths().empty());
  // The list is left for the next new file's save.
  EXPECT_TRUE(ram.events().empty());
}

TEST(ManagedDirectory, SavedListDropsACollectedNameOnlyAfterAFolderSync) {
  TempDir tmp;
  auto dir = managed(tmp);
  const std::string other = "fedcba9876543210fedcba9876543210";
  write_file(dir, kSeg + ".idx", "a");
  // An empty living set makes the only managed file garbage. The name leaves memory at once, while
  // the saved list still has it.
  ASSERT_EQ(dir.garbage_collect([] { return std::unordered_set<std::string>{}; })->deleted_files.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / (kSeg + ".idx")));
  // Saved before the deletion is durable: a crash could bring the file back, so the
  // list read back must still name it.
  write_file(dir, other + ".idx", "b");
  EXPECT_EQ(managed(tmp).managed_paths(), (std::vector<std::string>{kSeg + ".idx", other + ".idx"}));
  // Memory and disk differ on purpose here: the pending deletion is only carried into the saved
  // list.
  EXPECT_EQ(dir.managed_paths(), (std::vector<std::string>{other + ".idx"}));

  // Once the folder is synced the deletion is durable and the name may go. The sync does not need
  // to rewrite the list; the new .pos name below brings about the save that leaves the old one
  // out.
  ASSERT_TRUE(dir.sync_directory());
  write_file(dir, other + ".pos", "c");
  EXPECT_EQ(managed(tmp).managed_paths(), (std::vector<std::string>{other + ".idx", other + ".pos"}));
}

TEST(ManagedDirectory, CollectionWaitsForTheMetaLock) {
  TempDir tmp;
  auto dir = managed(tmp);
  // Taken before the thread starts, so the collection cannot get the lock first.
  auto held = dir.acquire_lock(meta_lock()).value();
  std::atomic<bool> done{false};
  std::thread gc([&] {
    (void)dir.garbage_collect([] { return std::unordered_set<std::string>{}; });
    done = true;
  });
  // Time enough for a collection that ignored the lock to finish. A thread that starts late can
  // hide such a mistake but cannot make a correct run fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done.load());
  // Has to come before the join, which would otherwise wait for a thread that is itself waiting
  // for this lock.
  held.release();
  gc.join();
  EXPECT_TRUE(done.load());
}

TEST(EngineFileNames, OnlyMetaAndSegmentComponents) {
  // The delete files carry a number between stem and extension, of one digit or more.
  for (std::string ok : {std::string("meta.json"), kSeg + ".idx", kSeg + ".pos", kSeg + ".fast", kSeg + ".fieldnorm",
                         kSeg + ".term", kSeg + ".store", kSeg + ".0.del", kSeg + ".42.del"}) {
    EXPECT_TRUE(is_engine_file_name(ok)) << ok;
  }
  // Near misses matter most here: a valid name with a path behind it, a delete file with an empty
  // or negative number, upper-case hex digits, a stem of 31 digits, and a known extension with one
  // character too many.
  for (std::string bad : {std::string("../x.md"), std::string("/abs"), std::string("notes.md"), std::string(""),
                          std::string(".managed.json"), kSeg + ".idx/../x", kSeg + "..del", kSeg + ".-1.del",
                          std::string("0123456789ABCDEF0123456789abcdef.idx"), kSeg.substr(1) + ".idx", kSeg + ".idx2"}) {
    EXPECT_FALSE(is_engine_file_name(bad)) << bad;
  }
}

}  // namespace
}  // namespace teralith
