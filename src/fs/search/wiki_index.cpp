#include "fs/search/wiki_index.hpp"

#include <fcntl.h>
#include <malloc.h>

#include <atomic>
#include <utility>

#include "fs/disk.hpp"
#include "fs/search/engine_error.hpp"
#include "fs/search/jieba_analyzer.hpp"
#include "fs/search/page_walk.hpp"
#include "teralith/directory/mmap_directory.hpp"
#include "teralith_common/try.hpp"

namespace fw::fs::search {

namespace stdfs = std::filesystem;

namespace {

// Never destroyed: the state lives until the process ends, and rebuild threads may still
// run then.
struct SearchIndex {
  std::mutex open_lock;
  std::shared_mutex lock;
  std::optional<IndexState> state;
};
SearchIndex& search_index() {
  static auto* s = new SearchIndex;
  return *s;
}

std::atomic<bool> g_index_ready{false};

// The index folder as a real folder: created when missing. A symbolic link in its place is
// replaced (the link itself removed, never what it points to), so nothing the index writes
// or removes ever lands outside the wiki's own ".wiki_index".
Result<void> ensure_index_folder(const stdfs::path& folder) {
  const auto own = disk::meta_at(AT_FDCWD, folder.c_str(), false);
  if (own && own->is_link) FW_TRY(disk::remove_tree(folder));
  if (!disk::exists(folder)) FW_TRY(disk::create_folder_all(folder));
  return {};
}

Result<teralith::MmapDirectory> open_directory(const stdfs::path& folder) {
  return from_engine(teralith::MmapDirectory::open(folder));
}

Result<teralith::Index> open_in(teralith::MmapDirectory directory, const teralith::Schema& schema) {
  return from_engine(
      teralith::open_index_checking_schema(std::make_unique<teralith::MmapDirectory>(std::move(directory)), schema));
}

// Before the reader is built: a segmenter that cannot load is no fault of the index and
// must not cost it its files.
Result<void> register_analyzer(const teralith::Index& index) {
  auto tokenizers = index.tokenizers();  // shares the index's registry
  return register_jieba_analyzer(tokenizers);
}

Result<teralith::IndexReader> open_reader(const teralith::Index& index) {
  return from_engine(index.reader_builder().reload_policy(teralith::ReloadPolicy::OnCommit).try_into());
}

// Re-opening the folder whose state is open: the earlier state's writer holds the index's
// writer lock, so it is released first (after any operation running on it), or the new state
// would get no writer and page updates would be skipped until the next open.
void release_earlier_writer(const stdfs::path& folder) {
  std::shared_ptr<SharedWriter> earlier;
  {
    std::shared_lock lock(search_index().lock);
    const auto& state = search_index().state;
    std::error_code ec;
    if (!state || !state->writer || !stdfs::equivalent(state->folder, folder, ec)) return;
    earlier = state->writer;
  }
  std::lock_guard writer_lock(earlier->lock);
  earlier->writer.reset();
}

// A damaged index, or one written with another schema, is removed with its folder and made
// again, empty; the rebuild then fills it. The first error of these steps is returned.
Result<teralith::Index> recreate_index(const stdfs::path& folder, const teralith::Schema& schema) {
  release_earlier_writer(folder);  // it must not go on writing into the new folder
  FW_TRY(disk::remove_tree(folder));
  FW_TRY(disk::create_folder_all(folder));
  auto directory = FW_TRY(open_directory(folder));
  return open_in(std::move(directory), schema);
}

std::shared_ptr<SharedWriter> open_writer(const teralith::Index& index) {
  auto writer = open_page_writer(index, kWriterMemoryBudget);
  // Usually another writer holds the index's lock; searches still work on what is on disk.
  if (!writer) return nullptr;
  auto shared = std::make_shared<SharedWriter>();
  shared->writer = std::move(*writer);
  return shared;
}

Result<void> apply(PageWriter& writer, const WikiFields& fields, const PendingUpdate& update) {
  FW_TRY(writer.delete_term(path_term(fields, update.path)));
  if (!update.page) return {};
  auto doc = FW_TRY(page_document(fields, *update.page));
  return writer.add_document(std::move(doc));
}

std::vector<PendingUpdate> take_pending(SharedWriter& shared) {
  std::lock_guard lock(shared.pending_lock);
  return std::exchange(shared.pending, {});
}

// REQUIRES: shared.lock held. Applies the queued updates; the caller commits.
Result<void> apply_pending(SharedWriter& shared, const WikiFields& fields) {
  for (const auto& update : take_pending(shared)) FW_TRY(apply(*shared.writer, fields, update));
  return {};
}

// Applies and commits queued updates for as long as this thread gets the writer and finds
// any. When the writer is taken, its holder does this before letting go. Returns the first
// error met here.
Result<void> drain_pending(const IndexState& state) {
  SharedWriter& shared = *state.writer;
  Result<void> outcome;
  for (;;) {
    std::unique_lock writer_lock(shared.lock, std::try_to_lock);
    if (!writer_lock.owns_lock()) return outcome;
    {
      std::lock_guard lock(shared.pending_lock);
      if (shared.pending.empty()) return outcome;
    }
    if (!shared.writer) {
      take_pending(shared);  // released by a re-open: the next rebuild reads the pages anew
      return outcome;
    }
    auto applied = apply_pending(shared, state.fields);
    if (applied) applied = shared.writer->commit();
    if (outcome && !applied) outcome = std::move(applied);
  }
}

Result<void> hand_to_writer(const IndexState& state, PendingUpdate update) {
  {
    std::lock_guard lock(state.writer->pending_lock);
    state.writer->pending.push_back(std::move(update));
  }
  return drain_pending(state);
}

Result<void> rebuild_with(SharedWriter& shared, const IndexState& state, const stdfs::path& wiki_dir) {
  PageWriter& writer = *shared.writer;
  FW_TRY(writer.delete_all_documents());
  FW_TRY(walk_pages(wiki_dir, [&](const PageDocument& page) -> Result<void> {
    auto doc = FW_TRY(page_document(state.fields, page));
    return writer.add_document(std::move(doc));
  }));
  // Updates made during the walk are newer than what it read.
  FW_TRY(apply_pending(shared, state.fields));
  FW_TRY(writer.commit());
  return from_engine(state.reader.reload());
}

}  // namespace

IndexStateReader::IndexStateReader() : lock_(search_index().lock) {}

const IndexState* IndexStateReader::state() const {
  const auto& state = search_index().state;
  return state ? &*state : nullptr;
}

bool index_open() {
  if (IndexStateReader().state()) return true;
  std::lock_guard open_lock(search_index().open_lock);
  return IndexStateReader().state() != nullptr;
}

Result<void> open_or_create_index(const std::string& wiki_dir) {
  std::lock_guard open_lock(search_index().open_lock);
  const stdfs::path folder = stdfs::path(wiki_dir) / kIndexFolderName;
  FW_TRY(ensure_index_folder(folder));
  const auto schema = wiki_schema();
  // Failing to open the folder itself is not the index's fault: no second try then.
  auto directory = FW_TRY(open_directory(folder));
  auto index = open_in(std::move(directory), schema);
  const bool recreated = !index;
  if (recreated) index = recreate_index(folder, schema);
  if (!index) return std::unexpected(index.error());

  FW_TRY(register_analyzer(*index));
  // meta.json alone opens the index; a damaged segment file shows only when the reader opens
  // the segments. Left in place it would fail every later rebuild and search, so it is
  // recreated as for a damaged meta.json (once in all), and the rebuild refills it.
  auto reader = open_reader(*index);
  if (!reader && !recreated) {
    index = FW_TRY(recreate_index(folder, schema));
    FW_TRY(register_analyzer(*index));
    reader = open_reader(*index);
  }
  if (!reader) return std::unexpected(reader.error());
  const auto fields = FW_TRY(wiki_fields(index->schema()));
  release_earlier_writer(folder);
  auto writer = open_writer(*index);

  std::optional<IndexState> old;
  {
    std::unique_lock lock(search_index().lock);
    old = std::move(search_index().state);
    search_index().state.emplace(IndexState{*index, fields, std::move(*reader), std::move(writer), folder});
  }
  return {};  // the old state goes here, outside the lock
}

Result<void> rebuild_index(const std::string& wiki_dir) {
  FW_TRY(open_or_create_index(wiki_dir));
  IndexStateReader reading;
  const IndexState* state = reading.state();  // present: the open above stored one
  if (state && state->writer) {
    std::lock_guard writer_lock(state->writer->lock);
    if (state->writer->writer) FW_TRY(rebuild_with(*state->writer, *state, wiki_dir));
  }
  // After the reload, so that whoever sees the flag also sees the rebuilt index; before the
  // updates that came in after the commit, which keep coming while pages are being saved.
  g_index_ready.store(true, std::memory_order_release);
  if (state && state->writer) (void)drain_pending(*state);  // their callers went on
  // The walk's page texts, the segments' buffers and the dictionary's loading copies were
  // freed in the heaps of several threads, which keep freed pages for later use: a rebuild
  // is rare, so they go back to the system now.
  malloc_trim(0);
  return {};
}

Result<void> upsert_page(const std::string& wiki_dir, const std::string& path, const std::string& name,
                         const std::string& relative_path, const std::string& body) {
  if (!wiki_dir.empty() && !index_open()) (void)open_or_create_index(wiki_dir);
  IndexStateReader reading;
  const IndexState* state = reading.state();
  if (!state || !state->writer) return {};
  return hand_to_writer(*state, PendingUpdate{path, PageDocument{path, name, relative_path, body}});
}

Result<void> remove_from_index(const std::string& path) {
  IndexStateReader reading;
  const IndexState* state = reading.state();
  if (!state || !state->writer) return {};
  return hand_to_writer(*state, PendingUpdate{path, std::nullopt});
}

bool index_ready() { return g_index_ready.load(std::memory_order_acquire); }

}  // namespace fw::fs::search
