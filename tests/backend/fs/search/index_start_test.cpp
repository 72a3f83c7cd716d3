// What happens before the process's first index is open, and when the segmenter's
// dictionaries are missing. The open state and the segmenter are process-wide, so each case
// runs in a fresh process of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <set>

#include "fs/search/segmenter.hpp"
#include "fs/search/wiki_index.hpp"
#include "fs/search/wiki_search.hpp"
#include "support/test_env.hpp"
#include "test_support/temp_dir.hpp"

namespace fw::fs::search {
namespace {

namespace stdfs = std::filesystem;

// Each scenario is a plain function returning bool, run in the child process of a death test,
// where its result becomes exit code 0 or 1; the parent judges only that code. A scenario first
// sets the dictionary folder, then works on temporary folders, and inspects the process-wide open
// state through IndexStateReader. Checks that nothing is open must therefore come before the first
// call that opens an index.
class IndexStartTest : public ::testing::Test {
 protected:
  // The "threadsafe" style starts the test binary anew for the child instead of only forking, so
  // the child inherits no index or segmenter that an earlier test loaded in the parent.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

bool missing_dictionary_is_reported() {
  fw::testing::TempDir no_dictionary;
  fw::testing::TempDir wiki;
  wiki.write("page.md", "hello");
  set_dictionary_dir(no_dictionary.path());
  const auto opened = open_or_create_index(wiki.path().string());
  const auto searched = grep_wiki(wiki.path().string(), "hello");
  // error() is read only once has_value() is false; the message must name the missing file.
  const bool named = [](const auto& r) {
    return !r.has_value() && r.error().message.find("jieba.dict.utf8") != std::string::npos;
  }(opened);
  // The search has to fail with the very message that opening gave, so a missing dictionary can't
  // pass for a search without hits. The && order keeps searched.error() from being read on a
  // success.
  return named && !searched.has_value() && searched.error().message == opened.error().message &&
         IndexStateReader().state() == nullptr && !index_ready();
}

TEST_F(IndexStartTest, MissingDictionaryIsAnErrorOfOpeningTheIndex) {
  // std::exit does not unwind the stack, so the scenario is a function of its own: its temporary
  // folders are destroyed on return, before the process ends.
  EXPECT_EXIT(std::exit(missing_dictionary_is_reported() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

bool updates_without_an_open_index_change_nothing() {
  set_dictionary_dir(FW_JIEBA_DICT_DIR);
  fw::testing::TempDir wiki;
  const auto page = (wiki.path() / "a.md").string();
  // The page is never written to disk; both calls get just its path and must still succeed.
  const bool ok = upsert_page("", page, "a", "a.md", "text").has_value() && remove_from_index(page).has_value();
  // With no folder in front, kIndexFolderName is looked up in the current directory, so one
  // already lying there would fail this case.
  return ok && IndexStateReader().state() == nullptr && !stdfs::exists(kIndexFolderName) &&
         wiki.names().empty() && !index_ready();
}

TEST_F(IndexStartTest, UpdatesWithoutAnOpenIndexChangeNothing) {
  EXPECT_EXIT(std::exit(updates_without_an_open_index_change_nothing() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

bool upsert_with_a_wiki_folder_opens_its_index() {
  set_dictionary_dir(FW_JIEBA_DICT_DIR);
  fw::testing::TempDir wiki;
  const auto page = (wiki.path() / "a.md").string();
  // The text comes from the call, as a.md does not exist on disk. The state is read only after the
  // upsert has succeeded.
  return upsert_page(wiki.path().string(), page, "a", "a.md", "text").has_value() &&
         IndexStateReader().state() != nullptr && stdfs::is_directory(wiki.path() / kIndexFolderName);
}

TEST_F(IndexStartTest, UpsertWithAWikiFolderOpensItsIndex) {
  EXPECT_EXIT(std::exit(upsert_with_a_wiki_folder_opens_its_index() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

bool first_search_builds_the_index_then_answers() {
  set_dictionary_dir(FW_JIEBA_DICT_DIR);
  fw::testing::TempDir wiki;
  wiki.write("page.md", "hello world");
  // Only punctuation: nothing to search for, but the index is built all the same.
  const auto nothing = grep_wiki(wiki.path().string(), "!!! ???");
  const bool built = nothing.has_value() && nothing->empty() && IndexStateReader().state() != nullptr &&
                     index_ready() && stdfs::is_directory(wiki.path() / kIndexFolderName);
  const auto hits = grep_wiki(wiki.path().string(), "hello");
  return built && hits.has_value() && hits->size() == 1 && hits->front().name == "page";
}

TEST_F(IndexStartTest, FirstSearchBuildsTheIndexThenAnswers) {
  EXPECT_EXIT(std::exit(first_search_builds_the_index_then_answers() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// Every ".wiki_index" below `folder`.
std::vector<std::string> index_folders(const stdfs::path& folder) {
  std::vector<std::string> out;
  // The iterator throws if `folder` does not exist, which would fail the death test rather than
  // count as no index found.
  for (const auto& e : stdfs::recursive_directory_iterator(folder))
    if (e.path().filename() == kIndexFolderName) out.push_back(e.path().string());
  return out;
}

// The page commands on the real index, in a process that has opened none yet (as before
// the watcher's first rebuild has started).
bool page_commands_open_nothing_and_the_first_search_reads_every_page() {
  using fw::testing::object;
  using J = strict_json::Value;
  set_dictionary_dir(FW_JIEBA_DICT_DIR);
  fw::testing::TempDir root;
  fw::testing::TempDir working;  // an index made in the current folder would land here
  fw::testing::ConfigHome home;
  const stdfs::path wiki = root.path() / "wiki";
  home.set_wiki_dir(wiki);
  if (::chdir(working.path().c_str()) != 0) return false;
  auto w = [&](const std::string& relative) { return J((wiki / relative).string()); };
  // Every page holds "okapi", so a single search can list them all.
  for (const auto& [relative, text] : std::initializer_list<std::pair<std::string, std::string>>{
           {"a.md", "okapi one"},
           {"sub/b.md", "okapi two"},
           {"old.md", "okapi renamed"},
           {"Plan.md", "okapi promoted"},
           {"Sec/index.md", "okapi demoted"},
           {"gone.md", "okapi deleted"}}) {
    // For "a.md" the parent is the wiki folder itself, so the first round creates it.
    stdfs::create_directories((wiki / relative).parent_path());
    fw::testing::write_file(wiki / relative, text);
  }
  // The entries of a braced list are evaluated in order, so the commands run from top to bottom
  // while the array is built. Promote and demote answers are cut to their first three characters,
  // leaving what follows "ok:" unchecked.
  const std::pair<std::string, std::string> answers[] = {
      {fw::testing::invoke("write_page", object({{"path", w("new.md")}, {"content", J("okapi written")}})), "ok:null"},
      {fw::testing::invoke("rename_page", object({{"oldPath", w("old.md")}, {"newPath", w("moved.md")}})), "ok:null"},
      {fw::testing::invoke("promote_to_section", object({{"path", w("Plan.md")}})).substr(0, 3), "ok:"},
      {fw::testing::invoke("demote_to_leaf", object({{"nodeDir", w("Sec")}})).substr(0, 3), "ok:"},
      {fw::testing::invoke("delete_page", object({{"path", w("gone.md")}})), "ok:null"},
  };
  bool ok = true;
  for (const auto& [answer, expected] : answers) {
    // The loop goes on after a mismatch, so one run prints every wrong answer; the exit code alone
    // would not tell which command failed.
    if (answer != expected) std::cerr << "command answered " << answer << "\n";
    ok = ok && answer == expected;
  }
  if (IndexStateReader().state() != nullptr) std::cerr << "an index was opened\n";
  for (const auto& folder : {root.path(), working.path(), home.path()})
    for (const auto& f : index_folders(folder)) std::cerr << "index folder made: " << f << "\n";
  // This must be settled before the search below, which opens the index and makes state()
  // non-null.
  ok = ok && IndexStateReader().state() == nullptr && index_folders(root.path()).empty() &&
       index_folders(working.path()).empty() && index_folders(home.path()).empty();

  // Nothing open: the first search builds the index from every page on disk.
  const auto hits = grep_wiki(wiki.string(), "okapi");
  if (!hits) {
    std::cerr << "search failed: " << hits.error().message << "\n";
    return false;
  }
  // A set makes the comparison independent of the order in which hits are ranked.
  std::set<std::string> found;
  for (const auto& h : *hits) found.insert(h.relative_path);
  // Six pages were written, one was added and one deleted, leaving six: old.md is now moved.md,
  // Plan.md became Plan/index.md, Sec/index.md became Sec.md, and gone.md must not appear.
  const std::set<std::string> expected = {"a.md", "sub/b.md", "new.md", "moved.md", "Plan/index.md", "Sec.md"};
  if (found != expected) {
    std::cerr << "found:";
    for (const auto& f : found) std::cerr << " " << f;
    std::cerr << "\n";
  }
  ok = ok && found == expected && index_folders(working.path()).empty() && stdfs::is_directory(wiki / kIndexFolderName);
  // The target is the parent of `root`, not `root` itself, because that folder is removed on
  // return too.
  if (::chdir(root.path().parent_path().c_str()) != 0) return false;  // so that `working` can go
  return ok;
}

TEST_F(IndexStartTest, PageCommandsOpenNothingAndTheFirstSearchReadsEveryPage) {
  EXPECT_EXIT(std::exit(page_commands_open_nothing_and_the_first_search_reads_every_page() ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace fw::fs::search
