// The wiki index on a real wiki folder: its schema, the pages a rebuild reads, opening,
// recreating a damaged index, and what updates do without a writer.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "folder_snapshot.hpp"
#include "fs/reader.hpp"
#include "fs/search/jieba_analyzer.hpp"
#include "fs/search/page_walk.hpp"
#include "fs/search/wiki_index.hpp"
#include "fs/search/wiki_search.hpp"
#include "teralith/directory/mmap_directory.hpp"
#include "teralith/indexer/index_writer.hpp"
#include "teralith/schema/text_options.hpp"
#include "test_support/temp_dir.hpp"

namespace fw::fs::search {
namespace {

namespace stdfs = std::filesystem;

// Each test gets its own wiki folder, but the open index belongs to the process: IndexStateReader
// takes no folder and shows the index that was last opened with success. A test must therefore
// open or rebuild its own wiki before it looks at the state, and opening a second TempDir is how a
// test makes the process let go of the first.
class WikiIndexTest : public ::testing::Test {
 protected:
  // Set once, before the first test opens an index or makes an analyzer, as both need the
  // dictionaries.
  static void SetUpTestSuite() { set_dictionary_dir(FW_JIEBA_DICT_DIR); }

  // Makes the folders on the way first, so "a/b.md" can be written into an empty wiki; folders
  // already there are no error.
  void write(const std::string& relative, const std::string& text) {
    stdfs::create_directories((wiki_ / relative).parent_path());
    wiki_.write(relative, text);
  }
  std::string wiki() const { return wiki_.path().string(); }
  // The spelling under which a page's document is stored and removed. Paths are matched byte for
  // byte, so expectations and updates go through here and not through paths joined by hand.
  std::string page(const std::string& relative) const { return (wiki_ / relative).string(); }
  stdfs::path index_folder() const { return wiki_ / kIndexFolderName; }

  static std::string text_of(const teralith::CompactDoc& doc, teralith::Field field) {
    const auto value = doc.get_first(field);
    return value && value->as_str() ? std::string(*value->as_str()) : "<none>";
  }

  // Every alive document of the open index's last commit, by path.
  static std::map<std::string, PageDocument> indexed() {
    // Kept in scope for as long as `state`, which it hands out, is in use.
    IndexStateReader reading;
    const IndexState* state = reading.state();
    // gtest's ASSERT macros return nothing and so cannot be used in a function with a result: the
    // check only records the failure, and the next line leaves.
    EXPECT_NE(state, nullptr);
    if (!state) return {};
    // Without the reload the searcher could still show the commit from before the update under
    // test.
    EXPECT_TRUE(state->reader.reload().has_value());
    const auto searcher = state->reader.searcher();
    std::map<std::string, PageDocument> out;
    // Document ids count from the start in each segment, so a document is addressed by segment
    // number and id together. Deleted documents are passed over, which is why a replaced page
    // shows up once.
    for (uint32_t ord = 0; ord < searcher.segment_readers().size(); ++ord) {
      for (const auto doc_id : searcher.segment_reader(ord).doc_ids_alive()) {
        const auto doc = searcher.doc({ord, doc_id});
        EXPECT_TRUE(doc.has_value());
        if (!doc) continue;
        const auto& f = state->fields;
        PageDocument p{text_of(*doc, f.path), text_of(*doc, f.name), text_of(*doc, f.relative_path),
                       text_of(*doc, f.body)};
        // Checked before the assignment, which would hide a second document for the same path by
        // overwriting the first.
        EXPECT_FALSE(out.contains(p.path)) << "two documents for " << p.path;
        out[p.path] = p;
      }
    }
    return out;
  }

  // The files of the index's segments whose names end in `extension`.
  std::vector<stdfs::path> segment_files(const std::string& extension) const {
    std::vector<stdfs::path> out;
    // The extension is compared with its dot, as ".store". Hidden files in the folder are left out
    // even when they end the same way.
    for (const auto& e : stdfs::directory_iterator(index_folder()))
      if (e.path().extension() == extension && e.path().filename().string().front() != '.') out.push_back(e.path());
    return out;
  }

  // An index can be open for reading with no writer, as when another writer holds its lock. The
  // outer `writer` is the shared holder with the mutex, the inner one the index writer itself, and
  // either may be missing.
  static bool has_writer() {
    IndexStateReader reading;
    return reading.state() && reading.state()->writer && reading.state()->writer->writer;
  }

  fw::testing::TempDir wiki_;
};

// Opening compares an index's schema with this one and replaces the index when they differ, so a
// change of a field's name, order or options makes the existing indexes be recreated. Field ids
// follow the order in which the fields are added.
TEST_F(WikiIndexTest, SchemaHasFourStoredTextFieldsInOrder) {
  const auto schema = wiki_schema();
  const auto fields = wiki_fields(schema);
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(fields->path.field_id(), 0u);
  EXPECT_EQ(fields->name.field_id(), 1u);
  EXPECT_EQ(fields->relative_path.field_id(), 2u);
  EXPECT_EQ(fields->body.field_id(), 3u);

  // A path is indexed as one whole term, which lets an update find its page's old document by
  // exact match. Names and bodies are cut by the "jieba" tokenizer and keep positions, which
  // phrase matching needs.
  const auto raw = teralith::string_options() | teralith::STORED;
  const auto text = teralith::TextOptions().set_indexing_options(
                        teralith::TextFieldIndexing().set_tokenizer("jieba").set_index_option(
                            teralith::IndexRecordOption::WithFreqsAndPositions)) |
                    teralith::STORED;
  auto expected = teralith::Schema::builder();
  expected.add_text_field("path", raw);
  expected.add_text_field("name", text);
  expected.add_text_field("relative_path", raw);
  expected.add_text_field("body", text);
  EXPECT_EQ(schema, std::move(expected).build());
}

TEST_F(WikiIndexTest, RebuildReadsVisibleMarkdownFilesAtAnyDepth) {
  write("top.md", "top text");
  write("a/b.md", "inner");
  write("a/index.md", "section text");
  write("index.md", "the wiki's own index");  // titled after the wiki's folder
  write("v1.2.md", "dots before the extension");
  // A lone \xE9 is not valid UTF-8; the walk turns it into U+FFFD, the bytes EF BF BD expected
  // below.
  write("caf\xE9.md", "a name that is not UTF-8");
  write(".ferrowood-backup/snap.md", "snapshot page");  // a page in a hidden folder counts
  write(".hidden.md", "skipped");
  write("upper.MD", "skipped");
  write("notes.md.bak", "skipped");
  write("readme.txt", "skipped");
  // The name passes for a page's, but it is a folder: the walk must look at the kind of entry as
  // well as at the name.
  stdfs::create_directories(wiki_ / "folder.md");
  write("bad.md", std::string("ok \xFF\xFE bytes"));
  write("outside/linked.md", "reached through a link");
  stdfs::create_symlink(wiki_ / "outside/linked.md", wiki_ / "link.md");
  stdfs::create_symlink("../top.md", wiki_ / "a/relative.md");  // resolved from its own folder
  // If the walk entered it, the pages of "a" would come a second time, as "loop/b.md" and so on.
  stdfs::create_directory_symlink(wiki_ / "a", wiki_ / "loop");  // not entered

  std::map<std::string, PageDocument> seen;
  ASSERT_TRUE(walk_pages(wiki_.path(), [&](const PageDocument& p) -> Result<void> {
    EXPECT_FALSE(seen.contains(p.relative_path)) << p.relative_path;
    seen[p.relative_path] = p;
    return {};
  }));
  // The map sorts the paths by their bytes, so the list below says nothing about the order in
  // which the walk visits pages.
  std::vector<std::string> names;
  for (const auto& [rel, _] : seen) names.push_back(rel);
  EXPECT_EQ(names, (std::vector<std::string>{".ferrowood-backup/snap.md", "a/b.md", "a/index.md", "a/relative.md", "bad.md",
                                             "caf\xEF\xBF\xBD.md", "index.md", "link.md", "outside/linked.md",
                                             "top.md", "v1.2.md"}));
  // Every title is the one the page's path gives everywhere else.
  for (const auto& [rel, p] : seen) EXPECT_EQ(p.name, reader::display_name_for(p.path)) << rel;
  // An index.md is titled after the folder it lies in: the top one after the wiki's folder,
  // "a/index.md" after "a".
  EXPECT_EQ(seen["index.md"].name, wiki_.path().filename().string());
  EXPECT_EQ(seen["v1.2.md"].name, "v1.2");
  EXPECT_EQ(seen["caf\xEF\xBF\xBD.md"].name, "caf\xEF\xBF\xBD");
  // The stored path carries the replacement character too, so it is not the name the file has on
  // disk.
  EXPECT_EQ(seen["caf\xEF\xBF\xBD.md"].path, (wiki_ / "caf\xEF\xBF\xBD.md").string());
  EXPECT_EQ(seen["a/b.md"].path, (wiki_ / "a/b.md").string());
  EXPECT_EQ(seen["a/b.md"].name, "b");
  EXPECT_EQ(seen["a/b.md"].body, "inner");
  EXPECT_EQ(seen["a/index.md"].name, "a");
  EXPECT_EQ(seen["bad.md"].body, "");  // not UTF-8: indexed without a body
  EXPECT_EQ(seen["bad.md"].name, "bad");
  EXPECT_EQ(seen["link.md"].body, "reached through a link");
  EXPECT_EQ(seen["a/relative.md"].body, "top text");
  EXPECT_EQ(seen[".ferrowood-backup/snap.md"].body, "snapshot page");
}

// The walk reads every page into one buffer: each body must be exactly its own file, whatever
// page came before it (longer, not UTF-8, larger than the buffer's first size or than the
// room it keeps).
TEST_F(WikiIndexTest, WalkReadsEachBodyWhole) {
  std::string long_text;
  // Numbered lines make each stretch of the text different, so bytes left over from another page
  // or shifted in the buffer show up in the comparison.
  for (int i = 0; long_text.size() < 300'000; ++i) long_text += "line " + std::to_string(i) + " \u6587\n";
  const std::map<std::string, std::string> bodies = {
      {"a-long.md", long_text},
      {"a-huge.md", std::string(1'500'000, 'h') + "end"},  // more than the walk keeps room for
      {"b-short.md", "short"},
      {"c-empty.md", ""},
      {"d-exact.md", std::string(64 * 1024, 'x')},
      {"e-long.md", long_text.substr(0, 70'000) + "end"},
      {"f-short.md", "\u4e2d"},
      {"g-bad.md", std::string(5000, 'y') + "\xFF"},
      {"h-short.md", "after a page that is not UTF-8"},
  };
  for (const auto& [name, text] : bodies) write(name, text);
  // The size of a link itself is the length of its target's path, a few bytes here, so a walk that
  // trusted it would cut the body short.
  stdfs::create_symlink(wiki_ / "a-long.md", wiki_ / "i-link.md");  // a link's file is read to its end
  std::map<std::string, std::string> seen;
  ASSERT_TRUE(walk_pages(wiki_.path(), [&](const PageDocument& p) -> Result<void> {
    seen[p.relative_path] = p.body;
    return {};
  }));
  // One more than the files written, for the link.
  ASSERT_EQ(seen.size(), bodies.size() + 1);
  EXPECT_TRUE(seen["i-link.md"] == long_text);
  for (const auto& [name, text] : bodies) {
    const std::string expected = name == "g-bad.md" ? "" : text;
    // The sizes are compared with EXPECT_EQ and the texts with EXPECT_TRUE, so that a failure
    // prints two numbers and not a megabyte of text.
    EXPECT_EQ(seen[name].size(), expected.size()) << name;
    EXPECT_TRUE(seen[name] == expected) << name;
  }
}

// The ending is judged on the last part of the path, with a trailing slash ignored: "d/a.md/"
// passes, "a.md/.." does not. The dot is looked for only at the start of the whole string, so
// "d/.a.md" passes where ".a.md" fails; a caller that wants hidden files kept out has to pass the
// bare file name.
TEST_F(WikiIndexTest, PageNamesEndInDotMdAndDoNotStartWithADot) {
  const std::pair<std::string, bool> cases[] = {
      {"a.md", true},   {"a..md", true},  {"x.y.md", true}, {"\xE9.md", true},  {".md", false},
      {".a.md", false}, {"md", false},    {"a.MD", false},  {"a.md.bak", false}, {"amd", false},
      {"", false},      {"d/a.md", true}, {"d/.a.md", true}, {"d/a.md/", true},  {"a.md/..", false}};
  for (const auto& [name, page] : cases) EXPECT_EQ(is_page_name(name), page) << name;
}

// Two pages are there, so a walk that went on after the error would count 2 visits. The callback's
// own error must come back with its message unchanged.
TEST_F(WikiIndexTest, WalkStopsAtTheFirstError) {
  write("a.md", "1");
  write("b.md", "2");
  int visits = 0;
  const auto r = walk_pages(wiki_.path(), [&](const PageDocument&) -> Result<void> {
    ++visits;
    return fail("disk full");
  });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "disk full");
  EXPECT_EQ(visits, 1);
}

TEST_F(WikiIndexTest, OpeningCreatesTheIndexFolder) {
  ASSERT_TRUE(open_or_create_index(wiki()).has_value());
  EXPECT_TRUE(stdfs::is_directory(index_folder()));
  EXPECT_TRUE(stdfs::exists(index_folder() / "meta.json"));
  IndexStateReader reading;
  ASSERT_NE(reading.state(), nullptr);
  EXPECT_EQ(reading.state()->folder, index_folder());
  // The schema holds only the tokenizer's name. The analyzer behind it has to be registered on
  // each index that is opened, or the name and body fields could not be cut into words.
  EXPECT_TRUE(reading.state()->index.tokenizers().get("jieba").has_value());
}

TEST_F(WikiIndexTest, IndexWithAnotherSchemaIsReplaced) {
  stdfs::create_directories(index_folder());
  {
    // A sound index with a single field, so nothing but the comparison of schemas can lead to its
    // replacement. The block closes it before the wiki's index is opened on the same folder.
    auto builder = teralith::Schema::builder();
    builder.add_text_field("title", teralith::string_options());
    auto dir = teralith::MmapDirectory::open(index_folder());
    ASSERT_TRUE(dir.has_value());
    ASSERT_TRUE(teralith::open_index_checking_schema(std::make_unique<teralith::MmapDirectory>(std::move(*dir)),
                                                     std::move(builder).build())
                    .has_value());
  }
  ASSERT_TRUE(open_or_create_index(wiki()).has_value());
  IndexStateReader reading;
  EXPECT_EQ(reading.state()->index.schema(), wiki_schema());
}

TEST_F(WikiIndexTest, DamagedIndexIsRecreatedEmpty) {
  stdfs::create_directories(index_folder());
  wiki_.write(std::string(kIndexFolderName) + "/meta.json", "{ not json");
  // Its absence afterwards shows that the old content of the folder was cleared and not just
  // meta.json written anew.
  wiki_.write(std::string(kIndexFolderName) + "/stray.idx", "junk");
  ASSERT_TRUE(open_or_create_index(wiki()).has_value());
  EXPECT_FALSE(stdfs::exists(index_folder() / "stray.idx"));
  IndexStateReader reading;
  EXPECT_EQ(reading.state()->index.schema(), wiki_schema());
}

TEST_F(WikiIndexTest, LinkInPlaceOfTheIndexFolderIsReplacedAndItsTargetLeftAlone) {
  fw::testing::TempDir elsewhere;
  elsewhere.write("precious.txt", "keep me");
  // The damage matters: it makes the link's target look like an index to be cleared and recreated.
  // Following the link while clearing would delete precious.txt, so the link itself must go and a
  // real folder take its place.
  elsewhere.write("meta.json", "{ damaged");
  stdfs::create_directory_symlink(elsewhere.path(), index_folder());
  ASSERT_TRUE(open_or_create_index(wiki()).has_value());
  EXPECT_FALSE(stdfs::is_symlink(index_folder()));
  EXPECT_TRUE(stdfs::is_directory(index_folder()));
  EXPECT_EQ(elsewhere.names(), (std::vector<std::string>{"meta.json", "precious.txt"}));
  EXPECT_EQ(elsewhere.read("meta.json"), "{ damaged");
}

TEST_F(WikiIndexTest, FileInPlaceOfTheIndexFolderIsAnErrorAndKeepsTheEarlierState) {
  fw::testing::TempDir other;
  // Gives the process an open index that the failed call below must leave in place. A plain file
  // where the folder belongs is not deleted, as a link would be; the call fails instead.
  ASSERT_TRUE(open_or_create_index(other.path().string()).has_value());
  wiki_.write(kIndexFolderName, "a file");
  EXPECT_FALSE(open_or_create_index(wiki()).has_value());
  EXPECT_EQ(wiki_.read(kIndexFolderName), "a file");
  IndexStateReader reading;
  EXPECT_EQ(reading.state()->folder, other.path() / kIndexFolderName);
}

TEST_F(WikiIndexTest, RebuildIndexesEveryPageOnDiskInOneCommit) {
  write("top.md", "top text");
  write("a/b.md", "inner");
  write("a/index.md", "section text");
  write(".hidden.md", "skipped");
  write("bad.md", std::string("\xFF\xFE"));
  ASSERT_TRUE(rebuild_index(wiki()).has_value());
  EXPECT_TRUE(index_ready());
  EXPECT_TRUE(has_writer());
  const auto docs = indexed();
  std::vector<std::string> paths;
  for (const auto& [path, _] : docs) paths.push_back(path);
  EXPECT_EQ(paths, (std::vector<std::string>{page("a/b.md"), page("a/index.md"), page("bad.md"), page("top.md")}));
  const auto& b = docs.at(page("a/b.md"));
  EXPECT_EQ(b.name, "b");
  EXPECT_EQ(b.relative_path, "a/b.md");
  EXPECT_EQ(b.body, "inner");
  EXPECT_EQ(docs.at(page("a/index.md")).name, "a");
  // A page whose text is not UTF-8 still gets its document, so that it is not missing from the
  // index and can be found by its title.
  EXPECT_EQ(docs.at(page("bad.md")).body, "");
}

TEST_F(WikiIndexTest, SecondRebuildReplacesTheContentAndKeepsItsWriter) {
  write("old.md", "old");
  write("kept.md", "kept");
  ASSERT_TRUE(rebuild_index(wiki()).has_value());
  // The rebuild goes by what is on disk, so the document of a deleted file must vanish without a
  // call to remove_from_index.
  stdfs::remove(wiki_ / "old.md");
  write("new.md", "new");
  // The same folder again, as a second "watch_wiki_dir" of the open wiki does.
  ASSERT_TRUE(rebuild_index(wiki()).has_value());
  const auto docs = indexed();
  EXPECT_EQ(docs.size(), 2u);
  EXPECT_TRUE(docs.contains(page("new.md")));
  EXPECT_TRUE(docs.contains(page("kept.md")));
  // Updates still reach the index after the re-open.
  EXPECT_TRUE(has_writer());
  ASSERT_TRUE(upsert_page("", page("x.md"), "x", "x.md", "x text").has_value());
  EXPECT_TRUE(indexed().contains(page("x.md")));
}

// A search never sees the index half rebuilt (empty after the deletion, or with some
// pages only): the rebuild publishes meta.json once, with the new documents alone.
TEST_F(WikiIndexTest, RebuildReplacesEveryDocumentInOneCommit) {
  constexpr int kPages = 40;
  for (int i = 0; i < kPages; ++i) write("p" + std::to_string(i) + ".md", "old text");
  write("gone.md", "removed before the rebuild");
  ASSERT_TRUE(rebuild_index(wiki()).has_value());
  for (int i = 0; i < kPages; ++i) write("p" + std::to_string(i) + ".md", "new text " + std::to_string(i));
  stdfs::remove(wiki_ / "gone.md");

  // Set up after the first rebuild, so that only what the second one publishes is counted.
  // IN_NONBLOCK makes the read below fail once the queue is empty, which ends the loop; a blocking
  // read would hang there.
  const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(events, 0);
  // IN_MOVED_TO sees a meta.json written under another name and renamed into place, IN_CLOSE_WRITE
  // one written directly.
  ASSERT_GE(::inotify_add_watch(events, index_folder().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  ASSERT_TRUE(rebuild_index(wiki()).has_value());
  int published = 0;
  // The events are read in place through a cast pointer, so the buffer needs the alignment of
  // inotify_event.
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t n; (n = ::read(events, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(at);
      // An event about the watched folder itself carries no name and has `len` 0.
      if (e->len > 0 && std::string(e->name) == "meta.json") ++published;
      // Records differ in length: `len` counts the name with its padding, so the next record
      // starts that far behind the fixed part.
      at += sizeof(inotify_event) + e->len;
    }
  }
  ::close(events);
  EXPECT_EQ(published, 1);

  const auto docs = indexed();
  // The count also shows that gone.md has left the index.
  ASSERT_EQ(docs.size(), static_cast<size_t>(kPages));
  for (int i = 0; i < kPages; ++i) {
    const auto name = "p" + std::to_string(i) + ".md";
    EXPECT_EQ(docs.at(page(name)).body, "new text " + std::to_string(i)) << name;
  }
}

// "/." and a link back to the wiki are two more names for the folder already open. Were they taken
// for another folder, the writer still held under the first name could keep the new one from
// getting the lock, and updates would then be skipped without an error.
TEST_F(WikiIndexTest, ReopeningTheFolderUnderAnotherSpellingKeepsAWriter) {
  ASSERT_TRUE(rebuild_index(wiki()).has_value());
  ASSERT_TRUE(open_or_create_index(wiki() + "/.").has_value());
  EXPECT_TRUE(has_writer());
  stdfs::create_directory_symlink(wiki_.path(), wiki_ / "again");
  ASSERT_TRUE(open_or_create_index((wiki_ / "again").string()).has_value());
  EXPECT_TRUE(has_writer());
}

TEST_F(WikiIndexTest, UpsertReplacesThePageDocumentAndRemoveDeletesIt) {
  write("a/b.md", "first");
  ASSERT_TRUE(rebuild_index(wiki()).has_value());
  // As "write_page" calls it: the title-based relative path, until the next rebuild.
  ASSERT_TRUE(upsert_page("", page("a/b.md"), "b", "b.md", "second").has_value());
  auto docs = indexed();
  // One document, not two: the update deletes the one with the same path before it adds its own.
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs.at(page("a/b.md")).body, "second");
  EXPECT_EQ(docs.at(page("a/b.md")).relative_path, "b.md");

  ASSERT_TRUE(rebuild_index(wiki()).has_value());
  EXPECT_EQ(indexed().at(page("a/b.md")).relative_path, "a/b.md");

  ASSERT_TRUE(remove_from_index(page("a/b.md")).has_value());
  EXPECT_TRUE(indexed().empty());
  // The path is matched byte for byte: another spelling of it removes nothing.
  ASSERT_TRUE(upsert_page("", page("c.md"), "c", "c.md", "c").has_value());
  // Removing a path that has no document is a success, not an error.
  ASSERT_TRUE(remove_from_index(wiki() + "//c.md").has_value());
  EXPECT_TRUE(indexed().contains(page("c.md")));
}

TEST_F(WikiIndexTest, UpdatesWhileTheWriterIsBusyAreHandedOverNotWaitedFor) {
  ASSERT_TRUE(rebuild_index(wiki()).has_value());
  std::shared_ptr<SharedWriter> shared;
  {
    // The shared_ptr is copied out so that the writer's mutex can be held after this reader of the
    // state is gone; the update then has nothing but that mutex to wait for.
    IndexStateReader reading;
    shared = reading.state()->writer;
  }
  std::unique_lock busy(shared->lock);  // as a rebuild holds it for its whole walk
  // Runs on a thread of its own because this one holds the mutex. With std::launch::async the call
  // starts at once; a deferred one would not run until get() and wait_for would not report it
  // ready.
  auto update = std::async(std::launch::async, [&] {
    return upsert_page("", page("queued.md"), "queued", "queued.md", "queued text").has_value() &&
           remove_from_index(page("never.md")).has_value();
  });
  ASSERT_EQ(update.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the update waited for the writer";
  // Success here means that the updates were taken over, not that they are in the index yet.
  EXPECT_TRUE(update.get());
  busy.unlock();
  // The next holder of the writer applies what was handed over.
  ASSERT_TRUE(upsert_page("", page("later.md"), "later", "later.md", "later").has_value());
  const auto docs = indexed();
  EXPECT_TRUE(docs.contains(page("queued.md")));
  EXPECT_TRUE(docs.contains(page("later.md")));
}

TEST_F(WikiIndexTest, PagesSavedDuringARebuildEndUpWithTheirLastText) {
  // Enough pages that the updates are likely to fall within the rebuild. How the two overlap is
  // left to chance, and each overlap must end the same way.
  constexpr int kPages = 400;
  for (int i = 0; i < kPages; ++i) write("p" + std::to_string(i) + ".md", "first version " + std::to_string(i));
  ASSERT_TRUE(rebuild_index(wiki()).has_value());
  auto rebuild = std::async(std::launch::async, [&] { return rebuild_index(wiki()).has_value(); });
  for (int i = 0; i < kPages; i += 7) {
    const auto rel = "p" + std::to_string(i) + ".md";
    // The file comes first, the index second, as the result depends on it: a rebuild that reads
    // the page after this line finds the new text on disk, and one that read it earlier is
    // corrected by the update that follows. The other way round, a rebuild could put the old text
    // back after the update.
    write(rel, "second version");
    ASSERT_TRUE(upsert_page("", page(rel), "p" + std::to_string(i), rel, "second version").has_value());
  }
  ASSERT_TRUE(rebuild.get());
  const auto docs = indexed();
  // A page that both the rebuild and an update wrote must not end up with two documents.
  ASSERT_EQ(docs.size(), static_cast<size_t>(kPages));
  for (int i = 0; i < kPages; ++i) {
    const auto& body = docs.at(page("p" + std::to_string(i) + ".md")).body;
    // The loop above saves every seventh page: 0, 7, 14 and on to 399, 58 of the 400.
    EXPECT_EQ(body, i % 7 == 0 ? "second version" : "first version " + std::to_string(i)) << i;
  }
}

TEST_F(WikiIndexTest, WhileAnotherWriterHoldsTheLockUpdatesAreSkippedAndRebuildOnlyMarksReady) {
  write("a.md", "alpha");
  ASSERT_TRUE(rebuild_index(wiki()).has_value());
  fw::testing::TempDir other;
  ASSERT_TRUE(open_or_create_index(other.path().string()).has_value());  // lets go of the wiki's writer

  // The index is opened past open_or_create_index, as another process would do it, to take the
  // writer lock. `foreign` holds that lock until the test ends, so it must stay in scope.
  auto dir = teralith::MmapDirectory::open(index_folder());
  ASSERT_TRUE(dir.has_value());
  auto index = teralith::open_index_checking_schema(std::make_unique<teralith::MmapDirectory>(std::move(*dir)),
                                                    wiki_schema());
  ASSERT_TRUE(index.has_value());
  auto foreign = index->writer(kWriterMemoryBudget);
  ASSERT_TRUE(foreign.has_value());

  write("b.md", "beta");
  // Succeeds without reading b.md into the index: with no writer to be had, the index stays as the
  // last holder left it and is still marked ready for searches.
  ASSERT_TRUE(rebuild_index(wiki()).has_value());
  EXPECT_FALSE(has_writer());
  EXPECT_TRUE(index_ready());
  ASSERT_TRUE(upsert_page("", page("c.md"), "c", "c.md", "gamma").has_value());
  ASSERT_TRUE(remove_from_index(page("a.md")).has_value());
  const auto docs = indexed();
  // All three changes were skipped: b.md and c.md are not there, and a.md was not removed.
  EXPECT_EQ(docs.size(), 1u);
  EXPECT_TRUE(docs.contains(page("a.md")));
}

// The ready flag is not kept per folder: a rebuild that fails for one wiki must not stop searches
// in the index opened earlier, which is still in place.
TEST_F(WikiIndexTest, FailedRebuildLeavesTheReadyFlagSet) {
  ASSERT_TRUE(rebuild_index(wiki()).has_value());
  fw::testing::TempDir broken;
  broken.write(kIndexFolderName, "a file where the index folder belongs");
  EXPECT_FALSE(rebuild_index(broken.path().string()).has_value());
  EXPECT_TRUE(index_ready());
}

// Opening a damaged index alone leaves it empty; the rebuild goes on to fill it from the pages.
TEST_F(WikiIndexTest, DamagedIndexIsRebuiltFromThePages) {
  write("a.md", "alpha");
  stdfs::create_directories(index_folder());
  wiki_.write(std::string(kIndexFolderName) + "/meta.json", "garbage");
  ASSERT_TRUE(rebuild_index(wiki()).has_value());
  EXPECT_EQ(indexed().size(), 1u);
}

// meta.json opens the index even when a segment file is damaged: that shows only when the
// segments are read. Such an index is recreated all the same, and refilled by the rebuild.
TEST_F(WikiIndexTest, DamagedSegmentFileIsRecreatedAndRefilledTouchingNothingElse) {
  // The two kinds of damage differ in what gives them away: a truncated file has the wrong length,
  // a garbled one keeps its length and has only wrong content.
  const struct {
    const char* what;
    const char* extension;
    std::function<void(const stdfs::path&)> damage;
  } cases[] = {
      {"truncated", ".store", [](const stdfs::path& f) { stdfs::resize_file(f, stdfs::file_size(f) / 2); }},
      {"garbled", ".idx",
       [](const stdfs::path& f) {
         // std::ios::in keeps the file's content on opening. With std::ios::out alone it would be
         // cut to nothing, the size read in the next line would be 0 and the case would test an
         // empty file.
         std::ofstream out(f, std::ios::binary | std::ios::in | std::ios::out);
         out << std::string(stdfs::file_size(f), '\xA5');
       }},
  };
  write("a.md", "okapi one");
  write("sub/b.md", "okapi two");
  write("notes.txt", "not a page");
  write(".hidden.md", "okapi hidden");
  fw::testing::TempDir elsewhere;
  elsewhere.write("keep.md", "okapi elsewhere");
  stdfs::create_symlink(elsewhere.path() / "keep.md", wiki_ / "linked.md");
  stdfs::create_directory_symlink(elsewhere.path(), wiki_ / "linked-folder");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(rebuild_index(wiki()).has_value());
    fw::testing::TempDir other;
    ASSERT_TRUE(open_or_create_index(other.path().string()).has_value());  // as after a restart
    const auto damaged = segment_files(c.extension);
    ASSERT_FALSE(damaged.empty());
    // Kept to compare with the one after the rebuild: a different meta.json, together with the
    // damaged files being gone, shows that the index was made anew.
    const std::string meta = wiki_.read(std::string(kIndexFolderName) + "/meta.json");
    for (const auto& f : damaged) c.damage(f);
    // Taken after the damage and just before the rebuild, so the comparison covers exactly what
    // the recreation does to the pages and links around the index folder.
    const auto before = snapshot_outside_index(wiki_.path(), wiki_.path());
    const auto elsewhere_before = elsewhere.read("keep.md");

    ASSERT_TRUE(rebuild_index(wiki()).has_value());
    for (const auto& f : damaged) EXPECT_FALSE(stdfs::exists(f)) << f;
    EXPECT_NE(wiki_.read(std::string(kIndexFolderName) + "/meta.json"), meta);
    EXPECT_TRUE(has_writer());
    const auto hits = grep_wiki(wiki(), "okapi");
    ASSERT_TRUE(hits.has_value()) << hits.error().message;
    std::vector<std::string> found;
    for (const auto& h : *hits) found.push_back(h.relative_path);
    // The order of the hits is not under test, so they are sorted before the comparison.
    std::sort(found.begin(), found.end());
    // A linked page is found, while the same page through linked-folder is not, since the walk
    // does not enter linked folders.
    EXPECT_EQ(found, (std::vector<std::string>{"a.md", "linked.md", "sub/b.md"}));
    EXPECT_EQ(snapshot_outside_index(wiki_.path(), wiki_.path()), before);
    EXPECT_EQ(elsewhere.names(), (std::vector<std::string>{"keep.md"}));
    EXPECT_EQ(elsewhere.read("keep.md"), elsewhere_before);
  }
}

TEST_F(WikiIndexTest, BlankQueryAnswersNothingWithoutOpeningAnIndex) {
  // The last query is made of an ideographic space, a space and a no-break space: blank means
  // blank by Unicode, not just by ASCII.
  for (const char* query : {"", "   ", "\t\n", "\u3000 \u00A0"}) {
    const auto hits = grep_wiki(wiki(), query);
    ASSERT_TRUE(hits.has_value()) << query;
    EXPECT_TRUE(hits->empty());
  }
  // The wiki is fresh and opening an index creates its folder, so a missing folder proves that
  // none was opened.
  EXPECT_FALSE(stdfs::exists(index_folder()));
}

TEST_F(WikiIndexTest, QueryWordsKeepOnlyTokensWithALetterOrDigit) {
  auto analyzer = teralith::TextAnalyzer(make_jieba_analyzer());
  // Chinese text is cut in search mode, the shorter words before the long one that holds them.
  // Query syntax means nothing here: "OR" becomes the plain word "or", and quotes, colons and
  // brackets fall away. Repeated words are kept. The literal with \x01 is written in two parts
  // because the escape would otherwise take the "b" as another hex digit.
  const std::pair<const char*, const char*> cases[] = {
      {"Hello, World!", "hello world"},
      {"清华大学", "清华 华大 大学 清华大学"},
      {"!!! ... ？？", ""},
      {"  ", ""},
      {"Foo foo FOO", "foo foo foo"},
      {"统一认证 OR sso", "统一 认证 or sso"},
      {"a\x01" "b", "a b"},
      {"(unbalanced \"quote", "unbalanced quote"},
      {"x:1 年2024", "x 1 年 2024"},
  };
  for (const auto& [query, words] : cases) EXPECT_EQ(query_words(analyzer, query), words) << query;
}

}  // namespace
}  // namespace fw::fs::search
