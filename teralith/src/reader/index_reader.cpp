/*
 * Keeps a current Searcher over an index and replaces it on reload, either on request or when the
 * directory's watch reports a commit. A reload builds and warms the new searcher in full before
 * install swaps the handle, so users keep getting the old one meanwhile, and a failed reload
 * leaves it in place. Inner is shared between the reader and the watch callback.
 */
#include "teralith/reader/index_reader.hpp"

#include <atomic>
#include <mutex>

#include "teralith_common/log.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

struct IndexReader::Inner {
  Index index;
  size_t doc_store_cache_num_blocks;
  WarmingState warming;
  SearcherGenerationInventory inventory;
  std::atomic<uint64_t> generation_counter{0};
  // Held only to copy or swap the handle, never while a searcher is built.
  mutable std::mutex current_mutex;
  std::shared_ptr<const Searcher> current;

  Inner(Index i, size_t blocks, WarmingState w, SearcherGenerationInventory inv)
      : index(std::move(i)), doc_store_cache_num_blocks(blocks), warming(std::move(w)), inventory(std::move(inv)) {}

  Result<Searcher> create_searcher();
  // Invariant 3: only a newer generation replaces the current searcher.
  void install(Searcher searcher);
  Result<void> reload() {
    Searcher searcher = FW_TRY(create_searcher());
    install(std::move(searcher));
    return {};
  }
};

Result<Searcher> IndexReader::Inner::create_searcher() {
  // The list of segments is read and the segments are opened under one hold of the meta lock, so
  // another holder of that lock can't act between the two steps.
  auto lock = index.directory().acquire_lock(meta_lock());
  if (!lock) return std::unexpected(TeralithError::lock_failure(lock.error()));
  const std::vector<SegmentMeta> metas = FW_TRY(index.searchable_segment_metas());
  std::vector<SegmentReader> readers;
  readers.reserve(metas.size());
  for (const SegmentMeta& meta : metas) {
    SegmentReader reader = FW_TRY(SegmentReader::open(index.segment(meta)));
    readers.push_back(std::move(reader));
  }
  // Invariant 2: drawn before the lock is released.
  const uint64_t generation_id = generation_counter.fetch_add(1);
  lock->release();
  auto generation = inventory.track(SearcherGeneration::from_segment_readers(readers, generation_id));
  auto searcher = Searcher::create(index, std::move(readers), std::move(generation), doc_store_cache_num_blocks);
  if (!searcher) return std::unexpected(TeralithError(searcher.error()));
  // Warming comes before the searcher is returned, so install is reached only once the warmers
  // have succeeded.
  FW_TRY(warming.warm_new_searcher_generation(*searcher));
  return std::move(*searcher);
}

void IndexReader::Inner::install(Searcher searcher) {
  auto fresh = std::make_shared<const Searcher>(std::move(searcher));
  std::lock_guard lock(current_mutex);
  // Reloads can overtake one another: if generation 5 is installed while 4 is still warming, 4 is
  // dropped here when it arrives.
  if (current && current->generation().generation_id > fresh->generation().generation_id) return;
  current.swap(fresh);
  // The replaced searcher is released outside the lock, by `fresh` going out of scope.
}

Result<IndexReader> IndexReaderBuilder::try_into() const {
  SearcherGenerationInventory inventory;
  auto inner = std::make_shared<IndexReader::Inner>(
      index_, doc_store_cache_num_blocks_, WarmingState(num_warming_threads_, warmers_, inventory), inventory);
  Searcher searcher = FW_TRY(inner->create_searcher());
  // The first install happens before the reader exists, so `current` is never null when searcher()
  // dereferences it.
  inner->install(std::move(searcher));
  WatchHandle watch;
  if (reload_policy_ == ReloadPolicy::OnCommit) {
    watch = FW_TRY(index_.directory().watch([inner] {
      // The callback has no caller to hand an error to, so a failed reload is only logged.
      if (auto reloaded = inner->reload(); !reloaded) {
        common::log_error("teralith::reader", [&] {
          return "Error while loading searcher after commit was detected. " + reloaded.error().debug();
        });
      }
    }));
  }
  return IndexReader(std::move(inner), std::move(watch));
}

Searcher IndexReader::searcher() const {
  std::lock_guard lock(inner_->current_mutex);
  // Copies the handle under the lock; the segment data behind it is shared, so a later swap does
  // not disturb searchers already handed out.
  return *inner_->current;
}

Result<void> IndexReader::reload() const { return inner_->reload(); }

const WarmingState& IndexReader::warming_state() const { return inner_->warming; }
const SearcherGenerationInventory& IndexReader::searcher_generation_inventory() const { return inner_->inventory; }

IndexReaderBuilder Index::reader_builder() const { return IndexReaderBuilder(*this); }

}  // namespace teralith
