// The folder watcher on a real folder: which changes become "file-changed" events, in which
// kinds, and that one watcher runs at a time.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "fs/watcher.hpp"
#include "support/wiki_fixture.hpp"

namespace fw::testing {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// Drives the real watcher over a wiki folder: a test starts it through the watch_wiki_dir command,
// changes files on disk and compares what RecordingAppHandle has recorded. Events arrive some time
// after the change, so wait_for polls for a path, and settle writes a marker page and waits for
// that before it lists the kinds seen for another path. The record is not cleared within a test,
// so each expected list repeats the earlier kinds. The watcher outlives the call that starts it,
// which is why it is stopped after each test.
class Watcher : public WikiTest {
 protected:
  // The watcher stops before the base class tears down, so it does not run while the fixture is
  // being taken apart.
  void TearDown() override {
    fs::stop_watching();
    WikiTest::TearDown();
  }

  std::string watch(const std::string& dir) { return invoke("watch_wiki_dir", object({{"dir", J(dir)}}), app_); }

  // "kind path" of every event so far, paths relative to the wiki.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& e : app_->events()) {
      EXPECT_EQ(e.name, "file-changed");
      const std::string path = e.payload.find("path")->as_string();
      // The extra 1 drops the slash after the wiki path, so /t/wiki/sub/p.md becomes sub/p.md for
      // a wiki at /t/wiki. The path must lie below the wiki: for the wiki folder itself substr
      // would throw.
      out.push_back(e.payload.find("kind")->as_string() + " " + path.substr(wiki().string().size() + 1));
    }
    return out;
  }

  // Waits until an event for `relative` has arrived.
  bool wait_for(const std::string& relative) const {
    // Any earlier event for the path ends the wait at once, whatever its kind, so this cannot wait
    // for a second change to the same file; settle does that.
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
      for (const auto& e : events()) {
        if (e.substr(e.find(' ') + 1) == relative) return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  // Events for `relative` up to the moment a marker page written afterwards is reported:
  // inotify delivers the events of one watcher in order.
  std::vector<std::string> settle(const std::string& relative) {
    // Each marker needs a new name. With a reused one, wait_for would find the old event and
    // return before the new events are in.
    const std::string marker = "marker-" + std::to_string(markers_++) + ".md";
    put(marker, "");
    EXPECT_TRUE(wait_for(marker));
    std::vector<std::string> out;
    for (const auto& e : events()) {
      if (e.substr(e.find(' ') + 1) == relative) out.push_back(e.substr(0, e.find(' ')));
    }
    return out;
  }

  // Writes the file in place under its own name, so a new file gives a create and a modify, while
  // write_page below gives one modify.
  void write_plainly(const std::string& relative, const std::string& text) const {
    const int fd = ::open(w(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }

  std::shared_ptr<RecordingAppHandle> app_ = std::make_shared<RecordingAppHandle>();
  int markers_ = 0;
};

TEST_F(Watcher, PagesInASubfolderMadeAfterTheStart) {
  ASSERT_EQ(watch(wiki().string()), "ok:null");
  stdfs::create_directories(wiki() / "sub");
  put("sub/first.md", "");
  ASSERT_TRUE(wait_for("sub/first.md")) << "the new folder is watched";

  // Each step is settled before the next: the kernel merges identical events that have
  // not been read yet.
  write_plainly("sub/p.md", "one");
  EXPECT_EQ(settle("sub/p.md"), (std::vector<std::string>{"create", "modify"}));
  write_plainly("sub/p.md", "two");
  EXPECT_EQ(settle("sub/p.md"), (std::vector<std::string>{"create", "modify", "modify"}));
  EXPECT_EQ(invoke("write_page", object({{"path", J(w("sub/p.md"))}, {"content", J("three")}})), "ok:null");
  EXPECT_EQ(settle("sub/p.md"), (std::vector<std::string>{"create", "modify", "modify", "modify"}))
      << "an atomic save is one change";
  write_plainly("sub/notes.txt", "not a page");
  write_plainly("sub/Plan.MD", "not a page either");
  stdfs::remove(wiki() / "sub" / "p.md");
  EXPECT_EQ(settle("sub/p.md"), (std::vector<std::string>{"create", "modify", "modify", "modify", "remove"}));
  // Both files that are not pages were written before the last settle, so events for them would be
  // in the record by now.
  for (const auto& e : events()) {
    EXPECT_TRUE(e.ends_with(".md")) << e;
    EXPECT_EQ(e.find(".tmp"), std::string::npos) << e;
  }
}

TEST_F(Watcher, FoldersThatArriveFullAreScanned) {
  ASSERT_EQ(watch(wiki().string()), "ok:null");
  TempDir elsewhere;
  // The tree is built outside and moved in with one rename. The files inside do not change, so
  // old.md can only be found by scanning the arrived folder.
  stdfs::create_directories(elsewhere / "moved" / "deep");
  write_file(elsewhere / "moved" / "deep" / "old.md", "");
  stdfs::rename(elsewhere / "moved", wiki() / "moved");
  EXPECT_TRUE(wait_for("moved/deep/old.md"));
  put("moved/deep/new.md", "");
  EXPECT_TRUE(wait_for("moved/deep/new.md")) << "the arrived folders are watched";
}

TEST_F(Watcher, HiddenFoldersAndFoldersNamedLikePages) {
  ASSERT_EQ(watch(wiki().string()), "ok:null");
  put(".ferrowood-backup/L/p.md", "");
  EXPECT_TRUE(wait_for(".ferrowood-backup/L/p.md"));
  stdfs::create_directories(wiki() / "archive.md");
  // The name alone decides: a folder ending in .md is reported like a page.
  EXPECT_EQ(settle("archive.md"), (std::vector<std::string>{"create"}));
}

TEST_F(Watcher, RenamesReportBothPaths) {
  // Written before the watch starts, so the rename is the only source of events for a.md.
  put("a.md", "");
  ASSERT_EQ(watch(wiki().string()), "ok:null");
  EXPECT_EQ(invoke("rename_page", object({{"oldPath", J(w("a.md"))}, {"newPath", J(w("b.md"))}})), "ok:null");
  EXPECT_EQ(settle("a.md"), (std::vector<std::string>{"modify"}));
  EXPECT_EQ(settle("b.md"), (std::vector<std::string>{"modify"}));
}

TEST_F(Watcher, ASecondCallReplacesTheFirst) {
  stdfs::create_directories(wiki() / "inner");
  ASSERT_EQ(watch(wiki().string()), "ok:null");
  ASSERT_EQ(watch(wiki().string()), "ok:null");
  write_plainly("once.md", "x");
  EXPECT_EQ(settle("once.md"), (std::vector<std::string>{"create", "modify"})) << "not doubled";

  ASSERT_EQ(watch(w("inner")), "ok:null");
  put("outside-inner.md", "");
  put("inner/in.md", "");
  ASSERT_TRUE(wait_for("inner/in.md"));
  // settle cannot be used here: it writes its marker into the wiki root, which is no longer
  // watched, and would wait in vain. The pause gives a leftover watcher time to report.
  std::this_thread::sleep_for(100ms);
  for (const auto& e : events()) EXPECT_NE(e, "create outside-inner.md") << "the first folder is no longer watched";
}

TEST_F(Watcher, StartsAFullRebuild) {
  ASSERT_EQ(watch(wiki().string()), "ok:null");
  // The rebuild may be recorded after the command has answered, so the test polls for it.
  for (auto until = std::chrono::steady_clock::now() + 10s;
       index_.calls().empty() && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(index_.calls(), (std::vector<std::string>{"rebuild " + wiki().string()}));
}

TEST_F(Watcher, MissingFolderAnswersNullAndSaysWhy) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(watch(w("missing")), "ok:null");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[watcher] watch() failed, file-change events disabled: No such file or directory (os error 2)\n");
  EXPECT_TRUE(app_->events().empty());
}

}  // namespace
}  // namespace fw::testing
