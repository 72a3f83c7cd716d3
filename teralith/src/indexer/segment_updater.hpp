#pragma once

// SegmentUpdater: the one coordinator of an open index writer's segments. Every change to
// the segment lists, every commit and every end of a merge runs as a task on its single
// "segment_updater" thread, one at a time in scheduling order; merges run on the
// "merge_thread_{}" pool. After commits and merges the files no live segment uses are
// garbage collected.
//
// A commit is durable in this order: every segment and delete file it names was synced
// when it was finished; the folder is synced; meta.json is replaced atomically and the
// folder synced again; only then are unused files collected. A commit that fails leaves
// meta.json as it was, and no merge that ends before a commit succeeds again rewrites it;
// the files the failed commit wrote are collected once nothing names them.
//
// A merge applies to its sources every delete up to its target opstamp, writes the merged
// segment, and when it ends applies to the merged segment the deletes a commit made
// meanwhile; deletes queued after the target reach it through its delete cursor. So a
// merge neither loses a document alive at its start nor revives one deleted while it ran.
//
// Thread safety: copies share one state; every operation may be called from any thread.
// shutdown() must not be called from the updater's own threads.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "indexer/delete_queue.hpp"
#include "indexer/future_result.hpp"
#include "indexer/merge_operation.hpp"
#include "indexer/segment_entry.hpp"
#include "indexer/stamper.hpp"
#include "teralith/error.hpp"
#include "teralith/index/index.hpp"
#include "teralith/index/index_meta.hpp"
#include "teralith/indexer/merge_policy.hpp"

namespace teralith {

class SegmentUpdater {
 public:
  static constexpr const char* kFutureFailure = "A segment_updater future did not succeed. This should never happen.";

  // `meta` is the index's meta as the writer read it when it opened: the committed
  // segments and the active meta.
  static Result<SegmentUpdater> create(Index index, IndexMeta meta, Stamper stamper, DeleteCursor cursor,
                                       size_t num_merge_threads);

  FutureResult<void> schedule_add_segment(SegmentEntry entry) const;
  FutureResult<Opstamp> schedule_commit(Opstamp opstamp, std::optional<std::string> payload) const;
  // Runs a garbage collection on the updater thread (files left by an earlier crash).
  FutureResult<void> schedule_garbage_collection() const;

  std::shared_ptr<const MergePolicy> get_merge_policy() const;
  void set_merge_policy(std::shared_ptr<const MergePolicy> policy) const;
  std::shared_ptr<const IndexMeta> load_meta() const;

  // Forgets every committed and uncommitted segment. Runs on the updater's thread, after
  // the tasks already queued: an end-merge task saving the last commit's segments must
  // never see the registers half cleared and publish an empty index.
  Result<void> remove_all_segments() const;
  void kill() const;
  bool is_alive() const;

  // Blocks until no merge is queued or running (merges that ending merges start count).
  void wait_merging_threads() const;
  // Ends both pools: queued merges are dropped, running ones end (a killed updater makes
  // them end at once after their work), queued updater tasks run. Threads are joined.
  void shutdown() const;

  // Number of merges that ended with a merged segment in place (for figures).
  size_t num_merges_done() const;

 private:
  struct State;
  class PendingMerge;
  explicit SegmentUpdater(std::shared_ptr<State> state) : state_(std::move(state)) {}

  template <class T, class F>
  FutureResult<T> schedule(F task) const;
  Result<Opstamp> commit_task(Opstamp opstamp, const std::optional<std::string>& payload) const;
  Result<void> save_metas(Opstamp opstamp, const std::optional<std::string>& payload) const;
  void garbage_collect_files() const;
  void consider_merge_options() const;
  void start_merge(MergeOperation operation) const;
  void merge_task(std::vector<SegmentEntry> entries, MergeOperation operation) const;
  Result<std::optional<SegmentEntry>> merge_work(std::vector<SegmentEntry> entries,
                                                 const MergeOperation& operation) const;
  Result<void> end_merge(const MergeOperation& operation, std::optional<SegmentEntry> merged) const;
  Result<void> end_merge_task(const MergeOperation& operation, std::optional<SegmentEntry> merged) const;

  std::shared_ptr<State> state_;
};

}  // namespace teralith
