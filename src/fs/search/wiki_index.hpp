// The wiki's full-text index in the folder ".wiki_index" of the wiki folder: the process's
// one open state (`SEARCH_INDEX`), the full rebuild from the pages on disk, the per-page
// updates after page commands, and the readiness flag (`INDEX_READY`).
//
// Locks, always taken in this order: the open lock (one open_or_create_index at a time),
// SEARCH_INDEX (read: searches, rebuilds, updates; write: only to swap the state), the
// writer's own lock (always exclusive). No operation opens an index while it holds
// SEARCH_INDEX.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "fs/search/page_writer.hpp"
#include "fs/search/wiki_schema.hpp"
#include "teralith/index/index.hpp"
#include "teralith/reader/index_reader.hpp"

namespace fw::fs::search {

inline constexpr const char* kIndexFolderName = ".wiki_index";
// In all, for the writer's indexing threads (at most three by the engine's rule).
inline constexpr size_t kWriterMemoryBudget = 50'000'000;

// A page update waiting for the writer: the page's new document, or its removal.
struct PendingUpdate {
  std::string path;
  std::optional<PageDocument> page;
};

// The writer shared by the operations of one open state; a running operation keeps it
// alive. `writer` is null when the state has none, or after a re-open of the same folder
// released it so the new state could take the index's writer lock.
//
// A page update never waits for the writer: page commands run on the window's thread, and a
// full rebuild holds the writer for its whole walk. An update that finds the writer taken is
// queued in `pending`, and whoever holds `lock` applies the queue before letting go (a
// rebuild: after its walk, in its own commit), then looks again for updates that came in
// meanwhile.
struct SharedWriter {
  std::mutex lock;
  std::unique_ptr<PageWriter> writer;  // guarded by lock
  std::mutex pending_lock;
  std::vector<PendingUpdate> pending;  // guarded by pending_lock
};

struct IndexState {
  teralith::Index index;
  WikiFields fields;
  teralith::IndexReader reader;  // reloads on every commit
  std::shared_ptr<SharedWriter> writer;
  std::filesystem::path folder;  // the ".wiki_index" folder
};

// SEARCH_INDEX held for reading while this lives, and the state it guards (none before the
// first open).
class IndexStateReader {
 public:
  IndexStateReader();
  const IndexState* state() const;

 private:
  std::shared_lock<std::shared_mutex> lock_;
};

// Whether a state is open, once an open in progress (a rebuild thread's, at start-up) has
// finished: a caller that finds no state need not open the index a second time.
bool index_open();

// Opens (or creates) the index in `wiki_dir`/.wiki_index and makes it the open state. An
// index that cannot be opened or read (a damaged meta.json or segment file, another schema)
// is removed with its folder and created anew, once. Fails when the Chinese segmenter's
// dictionaries cannot be loaded.
Result<void> open_or_create_index(const std::string& wiki_dir);

// Opens the index, replaces its whole content with the pages on disk in one commit, reloads
// the reader and sets the ready flag. Without a writer it only sets the flag.
Result<void> rebuild_index(const std::string& wiki_dir);

// Replaces the document whose path is `path` with the page's, in a commit of its own. With
// no open state it first opens the index of `wiki_dir` (unless that is empty; its failure
// is ignored). With no state or no writer it changes nothing and succeeds. While the writer
// is busy (a rebuild) the update is handed to it and this returns at once.
Result<void> upsert_page(const std::string& wiki_dir, const std::string& path, const std::string& name,
                         const std::string& relative_path, const std::string& body);

// Deletes the document whose path is `path` (as upsert_page: handed over while the writer is
// busy); with no state or no writer, nothing.
Result<void> remove_from_index(const std::string& path);

// True once a full rebuild got through (or found no writer). Never goes back to false.
bool index_ready();

}  // namespace fw::fs::search
