/*
 * Runs commits, merges and file collection for an index writer over one shared State. Public calls
 * wrap their work in schedule(), which queues it on the single updater thread and returns a
 * future. Adding a segment, committing or ending a merge leads to consider_merge_options(), which
 * starts merges on the merge pool; merge_task() does the heavy work there and then waits in
 * end_merge() while the updater thread swaps the result in. That end step can start further
 * merges, so the cycle runs until the policy offers nothing more. The registers need no lock
 * across calls because their changes are made on the updater thread.
 */
#include "indexer/segment_updater.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <shared_mutex>

#include "indexer/apply_deletes.hpp"
#include "indexer/segment_manager.hpp"
#include "indexer/segment_serializer.hpp"
#include "indexer/task_pool.hpp"
#include "teralith/indexer/index_merger.hpp"
#include "teralith_common/log.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

namespace {

constexpr const char* kKilled = "Segment updater killed";
constexpr std::string_view kSegmentUpdaterLog = "teralith::indexer::segment_updater";

}  // namespace

// Shared by all copies of the updater and by the tasks they queue, since each task captures a
// copy. The two shared mutexes guard only the pointers active_meta and merge_policy; readers copy
// the pointer and then work without a lock, while a writer replaces the whole object.
struct SegmentUpdater::State {
  State(Index i, std::vector<SegmentEntry> committed, Stamper s)
      : index(std::move(i)), manager(std::move(committed)), stamper(std::move(s)) {}

  mutable std::shared_mutex meta_mutex;
  // Meta of the last commit that was saved, replaced only after meta.json was written. Its opstamp
  // is the limit up to which committed segments may show deletes.
  std::shared_ptr<const IndexMeta> active_meta;
  std::unique_ptr<TaskPool> updater_pool;
  std::unique_ptr<TaskPool> merge_pool;
  Index index;
  SegmentManager manager;
  mutable std::shared_mutex policy_mutex;
  std::shared_ptr<const MergePolicy> merge_policy = std::make_shared<LogMergePolicy>();
  // Set once and not cleared. It stops new tasks, meta saves and merge ends, but interrupts no
  // work already running.
  std::atomic<bool> killed{false};
  // Set while the committed register holds a commit that meta.json does not (its save
  // failed). Read and written only on the updater thread.
  bool unsaved_commit = false;
  Stamper stamper;
  MergeOperationInventory merge_operations;

  // Merges queued or running, for wait_merging_threads.
  std::mutex merges_mutex;
  std::condition_variable merges_done;
  size_t merges_pending = 0;
  std::atomic<size_t> merges_completed{0};
};

// One merge counted as pending while this lives.
class SegmentUpdater::PendingMerge {
 public:
  // Holds the state itself, so the mutex and the counter outlive the task that owns this object.
  explicit PendingMerge(std::shared_ptr<State> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->merges_mutex);
    ++state_->merges_pending;
  }
  ~PendingMerge() {
    std::lock_guard lock(state_->merges_mutex);
    --state_->merges_pending;
    state_->merges_done.notify_all();
  }
  PendingMerge(const PendingMerge&) = delete;
  PendingMerge& operator=(const PendingMerge&) = delete;

 private:
  std::shared_ptr<State> state_;
};

Result<SegmentUpdater> SegmentUpdater::create(Index index, IndexMeta meta, Stamper stamper, DeleteCursor cursor,
                                              size_t num_merge_threads) {
  std::vector<SegmentEntry> committed;
  committed.reserve(meta.segments.size());
  // Every committed segment starts from the same cursor position, so each will see the deletes
  // queued from there on.
  for (const SegmentMeta& segment : meta.segments) committed.push_back(SegmentEntry{segment, std::nullopt, cursor});
  auto state = std::make_shared<State>(index, std::move(committed), std::move(stamper));
  state->updater_pool = FW_TRY(TaskPool::start(1, "segment_updater", "Failed to spawn segment updater thread"));
  state->merge_pool = FW_TRY(TaskPool::start(num_merge_threads, "merge_thread_{}", "Failed to spawn segment merging thread"));
  // Set before the updater is handed out, so no task can find the active meta null.
  state->active_meta = std::make_shared<const IndexMeta>(std::move(meta));
  return SegmentUpdater(std::move(state));
}

// Queues `task` on the updater thread and answers the returned future with its result. After
// kill() nothing is queued and the future has already failed. Code running on the updater thread
// must not wait for such a future: the only thread that could run the task would be the one
// waiting.
template <class T, class F>
FutureResult<T> SegmentUpdater::schedule(F task) const {
  if (!is_alive()) return FutureResult<T>::failed(TeralithError::system_error(kKilled));
  auto [future, promise] = FutureResult<T>::create(kFutureFailure);
  auto shared_promise = std::make_shared<Promise<T>>(std::move(promise));
  state_->updater_pool->push([task = std::move(task), shared_promise]() mutable {
    try {
      shared_promise->send(task());
    } catch (const std::exception&) {
      // Dropping the promise unanswered reports the fixed failure text to the waiter.
    }
  });
  // `future` is a structured binding, which a return statement does not move by itself.
  return std::move(future);
}

FutureResult<void> SegmentUpdater::schedule_add_segment(SegmentEntry entry) const {
  return schedule<void>([self = *this, entry = std::move(entry)]() mutable -> Result<void> {
    self.state_->manager.add_uncommitted(std::move(entry));
    self.consider_merge_options();
    return {};
  });
}

FutureResult<Opstamp> SegmentUpdater::schedule_commit(Opstamp opstamp, std::optional<std::string> payload) const {
  return schedule<Opstamp>([self = *this, opstamp, payload = std::move(payload)] {
    return self.commit_task(opstamp, payload);
  });
}

FutureResult<void> SegmentUpdater::schedule_garbage_collection() const {
  return schedule<void>([self = *this]() -> Result<void> {
    self.garbage_collect_files();
    return {};
  });
}

// Deletes are applied to copies, so an error in the loop leaves both registers as they were. Only
// then do the registers change, and the flag stays set if the save fails, which keeps later merge
// ends from publishing the half-finished commit. Collection comes after the save because until
// then the active meta still holds the previous commit's segments.
Result<Opstamp> SegmentUpdater::commit_task(Opstamp opstamp, const std::optional<std::string>& payload) const {
  std::vector<SegmentEntry> entries = state_->manager.all_entries();
  for (SegmentEntry& entry : entries) {
    FW_TRY(advance_deletes(state_->index.segment(entry.meta), entry, opstamp));
  }
  state_->manager.commit_entries(std::move(entries));
  state_->unsaved_commit = true;
  FW_TRY(save_metas(opstamp, payload));
  state_->unsaved_commit = false;
  garbage_collect_files();
  consider_merge_options();
  return opstamp;
}

Result<void> SegmentUpdater::save_metas(Opstamp opstamp, const std::optional<std::string>& payload) const {
  // A task that gets here after kill() leaves meta.json alone and still reports success.
  if (!is_alive()) return {};
  state_->manager.remove_empty_committed();
  std::vector<SegmentMeta> segments = state_->manager.committed_metas();
  // Largest segments come first: max_doc values 100, 500, 300 are saved as 500, 300, 100. The map
  // gives no order of its own, so the order among equal sizes is not fixed.
  std::stable_sort(segments.begin(), segments.end(),
                   [](const SegmentMeta& a, const SegmentMeta& b) { return a.max_doc() > b.max_doc(); });
  IndexMeta meta = IndexMeta::with_schema(state_->index.schema(), state_->index.settings());
  meta.segments = std::move(segments);
  meta.opstamp = opstamp;
  meta.payload = payload;
  // Qualified because the member of the same name hides the free function. An error returns before
  // the swap below, so load_meta() keeps matching what was last saved.
  FW_TRY(teralith::save_metas(meta, state_->index.directory()));
  std::unique_lock lock(state_->meta_mutex);
  state_->active_meta = std::make_shared<const IndexMeta>(std::move(meta));
  return {};
}

void SegmentUpdater::garbage_collect_files() const {
  common::log_info(kSegmentUpdaterLog, "Running garbage collection");
  const Index& index = state_->index;
  // The result is not needed: what could not be deleted now is tried again next time.
  (void)index.directory().garbage_collect([&index] {
    std::unordered_set<std::string> living{kMetaFileName};
    for (const auto& meta : index.inventory().list()) {
      for (const std::string& name : SegmentMeta(meta).list_files()) living.insert(name);
    }
    return living;
  });
}

std::shared_ptr<const MergePolicy> SegmentUpdater::get_merge_policy() const {
  std::shared_lock lock(state_->policy_mutex);
  return state_->merge_policy;
}

// The policy must not be null, as consider_merge_options() calls it unchecked. A round already
// under way keeps the policy it copied.
void SegmentUpdater::set_merge_policy(std::shared_ptr<const MergePolicy> policy) const {
  std::unique_lock lock(state_->policy_mutex);
  state_->merge_policy = std::move(policy);
}

std::shared_ptr<const IndexMeta> SegmentUpdater::load_meta() const {
  std::shared_lock lock(state_->meta_mutex);
  return state_->active_meta;
}

// Blocks until the task has run, so it must not be called on the updater thread. On a killed
// updater it returns the error and clears nothing.
Result<void> SegmentUpdater::remove_all_segments() const {
  return schedule<void>([self = *this]() -> Result<void> {
           self.state_->manager.clear_all();
           return {};
         })
      .wait();
}
void SegmentUpdater::kill() const { state_->killed.store(true); }
bool SegmentUpdater::is_alive() const { return !state_->killed.load(std::memory_order_acquire); }
size_t SegmentUpdater::num_merges_done() const { return state_->merges_completed.load(); }

void SegmentUpdater::wait_merging_threads() const {
  std::unique_lock lock(state_->merges_mutex);
  // An ending merge still holds its count while the updater thread starts the merges that follow
  // from it, so the number cannot touch zero between the two.
  state_->merges_done.wait(lock, [&] { return state_->merges_pending == 0; });
}

// The merge pool goes first: a running merge waits in end_merge() for a task on the updater pool,
// which must still be working then.
void SegmentUpdater::shutdown() const {
  state_->merge_pool->shutdown(false);
  state_->updater_pool->shutdown(true);
}

// Asks the policy for candidates in each register separately, leaving out segments that a tracked
// merge already holds, so that no segment is merged twice at once.
void SegmentUpdater::consider_merge_options() const {
  const auto in_merge = segments_in_merge(state_->merge_operations);
  SegmentManager::MergeableMetas lists = state_->manager.mergeable_metas(in_merge);
  for (auto* list : {&lists.committed, &lists.uncommitted}) {
    // Merging one segment without deletes would only copy it. One with deletes stays in the list,
    // since rewriting it drops the dead documents.
    if (list->size() == 1 && !list->front().has_deletes()) list->clear();
  }
  const std::shared_ptr<const MergePolicy> policy = get_merge_policy();
  std::vector<MergeOperation> operations;
  // The two registers get different delete limits. With the last commit at 40 and a fresh stamp of
  // 57, uncommitted sources take deletes up to 57, but committed ones only up to 40: their merge
  // may be saved before the next commit, and a delete stamped 50 must not show by then.
  const Opstamp uncommitted_target = state_->stamper.stamp();
  for (auto& candidate : policy->compute_merge_candidates(lists.uncommitted)) {
    operations.push_back(state_->merge_operations.track({uncommitted_target, std::move(candidate.segment_ids)}));
  }
  const Opstamp committed_target = load_meta()->opstamp;
  for (auto& candidate : policy->compute_merge_candidates(lists.committed)) {
    operations.push_back(state_->merge_operations.track({committed_target, std::move(candidate.segment_ids)}));
  }
  for (MergeOperation& op : operations) start_merge(std::move(op));
}

void SegmentUpdater::start_merge(MergeOperation operation) const {
  if (operation->segment_ids.empty()) return;
  auto entries = state_->manager.entries_for_merge(operation->segment_ids);
  // A merge that cannot start is not fatal: its segments stay as they are.
  if (!entries) {
    common::log_warn(kSegmentUpdaterLog, [&] {
      return "Starting the merge failed for the following reason. This is not fatal. " + entries.error().display();
    });
    return;
  }
  common::log_info(kSegmentUpdaterLog, [&] { return "Starting merge  - " + segment_ids_text(operation->segment_ids); });
  // The count drops when the task is released, whether it ran or shutdown dropped it.
  auto counted = std::make_shared<PendingMerge>(state_);
  state_->merge_pool->push([self = *this, entries = std::move(*entries), operation, counted]() mutable {
    try {
      self.merge_task(std::move(entries), std::move(operation));
    } catch (...) {
      // The merge work's own failures are answered inside the task; this one came from
      // ending it. The thread stays for the next merge.
      common::log_error(kSegmentUpdaterLog, "uncaught merge panic");
    }
  });
}

void SegmentUpdater::merge_task(std::vector<SegmentEntry> entries, MergeOperation operation) const {
  // This first value survives only when something not derived from std::exception is thrown.
  Result<std::optional<SegmentEntry>> outcome = std::unexpected(TeralithError::system_error("Merge thread panicked: UNKNOWN"));
  // Whether merge_work came back, with its segment or one of its errors, rather than threw.
  bool returned = false;
  try {
    outcome = merge_work(std::move(entries), operation);
    returned = true;
  } catch (const std::exception& e) {
    outcome = std::unexpected(TeralithError::system_error(std::string("Merge thread panicked: ") + e.what()));
  } catch (...) {
  }
  if (outcome) {
    // Read before the outcome is moved away. A merge without live documents is ended as well, to
    // remove its sources, but is not counted.
    const bool merged = outcome->has_value();
    if (end_merge(operation, std::move(*outcome)) && merged) ++state_->merges_completed;
  } else if (returned) {
    // Nobody waits for a merge's result: this record is the only trace of the failure.
    common::log_warn(kSegmentUpdaterLog, [&] {
      return "Merge of " + segment_ids_text(operation->segment_ids) + " was cancelled: " + outcome.error().display();
    });
  }
}

// Runs on a merge thread and works on copies of the entries, so an error leaves the registers
// untouched. No result means that the sources had no live document even before further deletes
// were applied.
Result<std::optional<SegmentEntry>> SegmentUpdater::merge_work(std::vector<SegmentEntry> entries,
                                                               const MergeOperation& operation) const {
  uint64_t live = 0;
  for (const SegmentEntry& entry : entries) live += entry.meta.num_docs();
  if (live == 0) return std::nullopt;
  const Index& index = state_->index;
  const Segment target = index.new_segment();
  for (SegmentEntry& entry : entries) {
    FW_TRY(advance_deletes(index.segment(entry.meta), entry, operation->target_opstamp));
  }
  // Taken after the loop: all sources now stand at the same target, so the first one's cursor also
  // marks where the merged segment has to go on.
  DeleteCursor cursor = entries.front().delete_cursor;
  std::vector<Segment> sources;
  sources.reserve(entries.size());
  // The segments are built from the metas as advance_deletes() left them, so that the merger sees
  // the new deletes.
  for (const SegmentEntry& entry : entries) sources.push_back(index.segment(entry.meta));
  IndexMerger merger = FW_TRY(IndexMerger::open(index.schema(), sources));
  SegmentSerializer serializer = FW_TRY(SegmentSerializer::for_segment(target));
  const uint32_t docs = FW_TRY(std::move(merger).write(std::move(serializer)));
  // No bit set is carried over, because the merged segment was written without the deleted
  // documents.
  return SegmentEntry{target.meta().with_max_doc(docs), std::nullopt, std::move(cursor)};
}

// Blocks the merge thread until the updater thread has finished the swap, which keeps this merge
// pending for wait_merging_threads().
Result<void> SegmentUpdater::end_merge(const MergeOperation& operation, std::optional<SegmentEntry> merged) const {
  if (!is_alive()) return std::unexpected(TeralithError::system_error(kKilled));
  auto future = schedule<void>([self = *this, operation, merged = std::move(merged)]() mutable {
    return self.end_merge_task(operation, std::move(merged));
  });
  return std::move(future).wait();
}

// Catches up on deletes, swaps the segments, then saves if needed. An error in the first two steps
// drops the merged entry and leaves the sources registered.
Result<void> SegmentUpdater::end_merge_task(const MergeOperation& operation, std::optional<SegmentEntry> merged) const {
  common::log_info(kSegmentUpdaterLog, [&] {
    return "End merge " + (merged ? "Some(" + merged->meta.inner().debug() + ")" : std::string("None"));
  });
  if (merged) {
    const Opstamp committed = load_meta()->opstamp;
    // A copy, so that looking ahead does not move the merged entry's own cursor.
    DeleteCursor probe = merged->delete_cursor;
    const DeleteOperation* next = probe.current();
    // True when a commit was saved while the merge ran. With a target of 10, a delete at 12 and a
    // commit at 15, the merged segment is brought up to 15; a delete at 20 waits for a later
    // commit.
    if (next && next->opstamp < committed) {
      if (auto advanced = advance_deletes(state_->index.segment(merged->meta), *merged, committed); !advanced) {
        common::log_error(kSegmentUpdaterLog, [&] {
          return "Merge of " + segment_ids_text(operation->segment_ids) +
                 " was cancelled (advancing deletes failed): " + advanced.error().display();
        });
        return std::unexpected(std::move(advanced.error()));
      }
    }
  }
  // Only the opstamp and payload of the last commit: holding its meta would keep the
  // merged-away segments alive through the collection below.
  Opstamp opstamp = 0;
  std::optional<std::string> payload;
  {
    const std::shared_ptr<const IndexMeta> previous = load_meta();
    opstamp = previous->opstamp;
    payload = previous->payload;
  }
  // The register is the one holding the sources now: a merge begun on uncommitted segments ends in
  // the committed register if a commit came in between.
  const SegmentManager::Register target = FW_TRY(state_->manager.replace_merged(operation->segment_ids, std::move(merged)));
  // After a commit whose meta.json could not be written, the committed register holds that
  // commit's new segments, while the merged segment lacks the commit's deletes (the step
  // above brings it only up to the last saved commit). Publishing the register would show
  // documents added after deletes that are missing. The next commit that saves publishes
  // the merged segment with everything else, its cursor still holding those deletes.
  if (target == SegmentManager::Register::Committed && !state_->unsaved_commit) {
    // Saved under the last commit's opstamp and payload, since a merge changes how documents are
    // stored and not what was committed.
    FW_TRY(save_metas(opstamp, payload));
  }
  consider_merge_options();
  // Comes after the save, when neither the registers nor the active meta hold the replaced sources
  // any longer.
  garbage_collect_files();
  return {};
}

}  // namespace teralith
