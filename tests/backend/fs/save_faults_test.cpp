// Page saves and moves whose file-system calls fail, or that a crash interrupts: the
// command reports the failure, and the page keeps its old text (edits stay in the editor
// to be saved again), never a torn or missing page.
#include "base/atomic_file.hpp"
#include "posix_file/fault_injecting_file_system.hpp"
#include "support/wiki_fixture.hpp"

namespace fw::testing {
namespace {

using posix_file::Op;

class FailingSaves : public WikiTest {
 protected:
  void SetUp() override {
    WikiTest::SetUp();
    set_file_system(&fs_);
  }
  void TearDown() override {
    set_file_system(nullptr);
    WikiTest::TearDown();
  }
  std::string save(const std::string& text) {
    return call("write_page", {{"path", J(w("page.md"))}, {"content", J(text)}});
  }

  posix_file::FaultInjectingFileSystem fs_;
};

TEST_F(FailingSaves, EveryFailedCallOfASaveIsReportedAndTheOldPageSurvives) {
  // Open, write, flush and close the temporary file, rename it over the page, then open
  // and flush the folder: each of these calls fails in turn.
  const std::vector<std::pair<Op, int>> calls = {{Op::open, 1},  {Op::write, 1}, {Op::fsync, 1}, {Op::close, 1},
                                                 {Op::rename, 1}, {Op::open, 2},  {Op::fsync, 2}};
  for (const auto& [op, n] : calls) {
    SCOPED_TRACE(::testing::Message() << "call " << n << " of kind " << static_cast<int>(op));
    fs_.crash();  // the double forgets the last round: what is on disk now is durable
    put("page.md", "old");
    index_.clear();
    fs_.fail(op, n);
    EXPECT_EQ(save("edited"), "err:Input/output error (os error 5)");
    EXPECT_TRUE(index_.calls().empty()) << "a page that was not saved is not indexed";
    EXPECT_EQ(listing(), std::vector<std::string>{"page.md"}) << "no temporary file stays";
    fs_.crash();
    EXPECT_EQ(get("page.md"), "old");
  }
}

TEST_F(FailingSaves, ASavedPageSurvivesACrash) {
  put("page.md", "old");
  ASSERT_EQ(save("edited"), "ok:null");
  fs_.crash();
  EXPECT_EQ(get("page.md"), "edited");
}

TEST_F(FailingSaves, AFailedMoveKeepsThePageWhereItWas) {
  put("a.md", "text");
  fs_.fail(Op::rename, 1, EACCES);
  EXPECT_EQ(call("rename_page", {{"oldPath", J(w("a.md"))}, {"newPath", J(w("b.md"))}}),
            "err:Permission denied (os error 13)");
  EXPECT_EQ(listing(), std::vector<std::string>{"a.md"});
}

TEST_F(FailingSaves, AnAttachmentThatCannotBeFlushedIsNotLeftHalfWritten) {
  put("page.md", "");
  fs_.fail(Op::fsync, 1);
  EXPECT_EQ(call("save_resource", {{"wikiDir", J(wiki().string())}, {"pagePath", J(w("page.md"))},
                                   {"fileName", J("a.bin")}, {"dataBase64", J("aGVsbG8=")}}),
            "err:Input/output error (os error 5)");
  EXPECT_EQ(listing(), (std::vector<std::string>{"_resources/", "page.md"}));
}

}  // namespace
}  // namespace fw::testing
