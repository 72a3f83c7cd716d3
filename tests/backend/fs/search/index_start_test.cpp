// What happens before the process's first index is open, and when the segmenter's
// dictionaries are missing. The open state and the segmenter are process-wide, so each case
// runs in a fresh process of its own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fs/search/segmenter.hpp"
#include "fs/search/wiki_index.hpp"
#include "fs/search/wiki_search.hpp"
#include "test_support/temp_dir.hpp"

namespace fw::fs::search {
namespace {

namespace stdfs = std::filesystem;

class IndexStartTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

bool missing_dictionary_is_reported() {
  fw::testing::TempDir no_dictionary;
  fw::testing::TempDir wiki;
  wiki.write("page.md", "hello");
  set_dictionary_dir(no_dictionary.path());
  const auto opened = open_or_create_index(wiki.path().string());
  const auto searched = grep_wiki(wiki.path().string(), "hello");
  const bool named = [](const auto& r) {
    return !r.has_value() && r.error().message.find("jieba.dict.utf8") != std::string::npos;
  }(opened);
  return named && !searched.has_value() && searched.error().message == opened.error().message &&
         IndexStateReader().state() == nullptr && !index_ready();
}

TEST_F(IndexStartTest, MissingDictionaryIsAnErrorOfOpeningTheIndex) {
  EXPECT_EXIT(std::exit(missing_dictionary_is_reported() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

bool updates_without_an_open_index_change_nothing() {
  set_dictionary_dir(FW_JIEBA_DICT_DIR);
  fw::testing::TempDir wiki;
  const auto page = (wiki.path() / "a.md").string();
  const bool ok = upsert_page("", page, "a", "a.md", "text").has_value() && remove_from_index(page).has_value();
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

}  // namespace
}  // namespace fw::fs::search
