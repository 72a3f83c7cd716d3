#include "teralith/indexer/index_writer.hpp"

#include <sched.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "indexer/add_batch.hpp"
#include "indexer/apply_deletes.hpp"
#include "indexer/delete_queue.hpp"
#include "indexer/document_check.hpp"
#include "indexer/index_writer_status.hpp"
#include "indexer/operation_channel.hpp"
#include "indexer/segment_updater.hpp"
#include "indexer/segment_writer.hpp"
#include "indexer/stamper.hpp"
#include "indexer/worker_budget.hpp"
#include "teralith/directory/watch.hpp"
#include "teralith_common/log.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

namespace {

constexpr uint64_t kFlushMargin = 1'000'000;
constexpr size_t kNumMergeThreads = 4;
constexpr const char* kWriterKilled = "An index writer was killed.";
constexpr std::string_view kIndexWriterLog = "teralith::indexer::index_writer";

// How one worker thread ended.
struct WorkerOutcome {
  std::optional<TeralithError> error;
  std::optional<std::string> crash;  // the text of a failure that escaped the worker
};

struct Worker {
  std::thread thread;
  std::shared_ptr<WorkerOutcome> outcome;
};

// What one indexing worker works with.
struct WorkerContext {
  Index index;
  SegmentUpdater updater;
  uint64_t budget;
  OperationChannel::Receiver receiver;
  DeleteCursor cursor;
  // Set when every document of this worker generation is to be dropped.
  std::shared_ptr<const std::atomic<bool>> discard;
};

std::optional<AddBatch> next_batch(OperationChannel::Receiver& receiver) {
  while (std::optional<AddBatch> batch = receiver.recv()) {
    if (!batch->empty()) return batch;
  }
  return std::nullopt;
}

// Builds one segment from `first` and the batches after it, and hands it over.
Result<void> index_documents(WorkerContext& ctx, AddBatch first) {
  Segment segment = ctx.index.new_segment();
  SegmentWriter writer = FW_TRY(SegmentWriter::for_segment(ctx.budget, segment));
  std::optional<AddBatch> batch = std::move(first);
  while (batch) {
    for (size_t i = 0; i < batch->size(); ++i) FW_TRY(writer.add_checked_document((*batch)[i]));
    if (writer.mem_usage() >= ctx.budget - kFlushMargin) {
      common::log_info(kIndexWriterLog, [&] {
        return "Buffer limit reached, flushing segment with maxdoc=" + std::to_string(writer.max_doc()) + ".";
      });
      break;
    }
    batch = next_batch(ctx.receiver);
  }
  if (!ctx.updater.is_alive() || ctx.discard->load()) return {};
  const uint32_t max_doc = writer.max_doc();
  const std::vector<Opstamp> opstamps = FW_TRY(std::move(writer).finalize());
  segment = segment.with_max_doc(max_doc);
  DeleteCursor cursor = ctx.cursor;
  std::optional<common::BitSet> alive = FW_TRY(apply_deletes(segment, cursor, opstamps));
  FW_TRY(ctx.updater.schedule_add_segment(SegmentEntry{segment.meta(), std::move(alive), cursor}).wait());
  return {};
}

Result<void> indexing_worker_loop(WorkerContext& ctx) {
  while (std::optional<AddBatch> batch = next_batch(ctx.receiver)) {
    ctx.cursor.skip_to((*batch)[0].opstamp);
    FW_TRY(index_documents(ctx, std::move(*batch)));
  }
  return {};
}

Result<size_t> available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return std::unexpected(common::IoError::from_errno(errno, ""));
  return static_cast<size_t>(std::max(1, CPU_COUNT(&set)));
}

}  // namespace

struct IndexWriter::Inner {
  // Declared first so that it is released last, after every thread has ended.
  DirectoryLock lock;
  Index index;
  size_t num_workers = 0;
  uint64_t budget = 0;
  std::vector<Worker> workers;
  IndexWriterStatus status;
  std::optional<OperationChannel::Sender> sender;
  std::shared_ptr<std::atomic<bool>> discard = std::make_shared<std::atomic<bool>>(false);
  SegmentUpdater updater;
  size_t next_worker_number = 0;
  DeleteQueue delete_queue;
  // Stamping and queueing (documents to the workers, deletes to the queue) as one step, so
  // that both arrive in opstamp order when several threads add and delete at once.
  std::mutex stamp_order;
  Stamper stamper;
  bool dead = false;

  Inner(DirectoryLock l, Index i, std::pair<OperationChannel::Sender, OperationChannel::Receiver> channel,
        SegmentUpdater u, DeleteQueue q, Stamper s)
      : lock(std::move(l)),
        index(std::move(i)),
        status(std::move(channel.second)),
        sender(std::move(channel.first)),
        updater(std::move(u)),
        delete_queue(std::move(q)),
        stamper(std::move(s)) {}

  Result<void> add_indexing_worker();
  // Ends the current channel, waits for every worker, and starts the next generation.
  Result<void> recycle_workers();
  // Ends the channel and waits for the workers; the first error or crash among them.
  Result<void> end_workers();
  void shutdown();
};

Result<void> IndexWriter::Inner::add_indexing_worker() {
  std::optional<OperationChannel::Receiver> receiver = status.operation_receiver();
  if (!receiver) {
    return std::unexpected(TeralithError::error_in_thread(
        "The index writer was killed. It can happen if an indexing worker encountered an Io error for instance."));
  }
  auto ctx = std::make_shared<WorkerContext>(
      WorkerContext{index, updater, budget, std::move(*receiver), delete_queue.cursor(), discard});
  auto outcome = std::make_shared<WorkerOutcome>();
  const std::string name = "thrd-teralith-index" + std::to_string(next_worker_number);
  try {
    std::thread thread([ctx, outcome, name, status = status] {
      set_current_thread_name(name);
      IndexWriterBomb bomb(status);
      try {
        if (auto r = indexing_worker_loop(*ctx); !r) {
          outcome->error = std::move(r.error());
          return;  // the bomb goes off here and kills this generation
        }
        bomb.defuse();
      } catch (const std::exception& e) {
        outcome->crash = e.what();
      } catch (...) {
        outcome->crash = "unknown failure";
      }
    });
    workers.push_back(Worker{std::move(thread), std::move(outcome)});
  } catch (const std::system_error& e) {
    return std::unexpected(common::IoError::from_errno(e.code().value(), ""));
  }
  ++next_worker_number;
  return {};
}

Result<void> IndexWriter::Inner::end_workers() {
  sender.reset();
  std::vector<Worker> ended = std::move(workers);
  workers.clear();
  std::optional<TeralithError> first;
  for (Worker& worker : ended) {
    worker.thread.join();
    if (first) continue;
    if (worker.outcome->crash) first = TeralithError::error_in_thread(*worker.outcome->crash);
    else if (worker.outcome->error) first = std::move(*worker.outcome->error);
  }
  if (first) return std::unexpected(std::move(*first));
  return {};
}

Result<void> IndexWriter::Inner::recycle_workers() {
  auto channel = OperationChannel::create(kChannelCapacity);
  // The workers see the end of the old channel once its sending end is gone.
  Result<void> ended = end_workers();
  sender.emplace(std::move(channel.first));
  status = IndexWriterStatus(std::move(channel.second));
  discard = std::make_shared<std::atomic<bool>>(false);
  if (!ended) {
    // A failed worker lost documents: this writer must not commit anything more.
    dead = true;
    status.kill();
    return ended;
  }
  for (size_t i = 0; i < num_workers; ++i) {
    if (auto r = add_indexing_worker(); !r) {
      dead = true;
      status.kill();
      return r;
    }
  }
  return {};
}

void IndexWriter::Inner::shutdown() {
  updater.kill();
  status.kill();
  (void)end_workers();
  updater.shutdown();
}

Result<IndexWriter> IndexWriter::open(const Index& index, size_t num_workers, uint64_t per_worker_budget) {
  auto lock = index.directory().acquire_lock(index_writer_lock());
  if (!lock) {
    return std::unexpected(TeralithError::lock_failure(
        std::move(lock.error()),
        "Failed to acquire index lock. If you are using a regular directory, this means there is already an "
        "`IndexWriter` working on this `Directory`, in this process or in a different process."));
  }
  // Without a worker, documents would wait in the channel for ever.
  if (num_workers == 0) return std::unexpected(TeralithError::invalid_argument("An index writer needs a worker."));
  if (per_worker_budget < kMemoryBudgetMin) {
    return std::unexpected(TeralithError::invalid_argument("The memory arena in bytes per thread needs to be at least " +
                                                           std::to_string(kMemoryBudgetMin) + "."));
  }
  if (per_worker_budget >= kMemoryBudgetMax) {
    return std::unexpected(TeralithError::invalid_argument("The memory arena in bytes per thread cannot exceed " +
                                                           std::to_string(kMemoryBudgetMax)));
  }
  DeleteQueue delete_queue;
  IndexMeta meta = FW_TRY(index.load_metas());
  Stamper stamper(meta.opstamp);
  SegmentUpdater updater =
      FW_TRY(SegmentUpdater::create(index, std::move(meta), stamper, delete_queue.cursor(), kNumMergeThreads));
  auto inner = std::make_unique<Inner>(std::move(*lock), index, OperationChannel::create(kChannelCapacity), updater,
                                       std::move(delete_queue), std::move(stamper));
  inner->num_workers = num_workers;
  inner->budget = per_worker_budget;
  IndexWriter writer(std::move(inner));
  // Files a crash left behind (a segment never committed, a half-written delete file)
  // would otherwise stay until the next commit, and could block a delete file's name.
  (void)updater.schedule_garbage_collection().wait();
  for (size_t i = 0; i < num_workers; ++i) FW_TRY(writer.inner_->add_indexing_worker());
  return writer;
}

Result<IndexWriter> Index::writer(uint64_t memory_budget) const {
  const size_t cores = FW_TRY(available_cores());
  const WorkerBudget split = split_memory_budget(cores, memory_budget);
  return IndexWriter::open(*this, split.num_workers, split.per_worker);
}

IndexWriter::IndexWriter(std::unique_ptr<Inner> inner) : inner_(std::move(inner)) {}
IndexWriter::IndexWriter(IndexWriter&&) noexcept = default;
IndexWriter& IndexWriter::operator=(IndexWriter&& other) noexcept {
  if (this != &other) {
    if (inner_) inner_->shutdown();
    inner_ = std::move(other.inner_);
  }
  return *this;
}
IndexWriter::~IndexWriter() {
  if (inner_) inner_->shutdown();
}

Result<Opstamp> IndexWriter::add_document(CompactDoc document) {
  FW_TRY(check_document(inner_->index.schema(), document));
  // Sent in opstamp order: a worker passes the deletes older than the first document of a
  // new segment, so a document overtaken by a newer one on its way would miss a delete
  // stamped between the two.
  std::lock_guard lock(inner_->stamp_order);
  const Opstamp opstamp = inner_->stamper.stamp();
  if (inner_->status.is_alive() && inner_->sender->send(AddBatch(AddOperation{opstamp, std::move(document)}))) {
    return opstamp;
  }
  return std::unexpected(error_in_index_worker_thread(kWriterKilled));
}

Opstamp IndexWriter::delete_term(const Term& term) {
  auto target = term_delete_target(inner_->index.schema(), term);
  // Queued in opstamp order: cursors stop at the first delete at or past a target opstamp,
  // so a delete queued behind a newer one would be passed over by a cursor that a merged
  // segment then takes over from one of its sources.
  std::lock_guard lock(inner_->stamp_order);
  const Opstamp opstamp = inner_->stamper.stamp();
  if (target) inner_->delete_queue.push(DeleteOperation{opstamp, std::move(*target)});
  return opstamp;
}

Result<Opstamp> IndexWriter::delete_all_documents() {
  if (inner_->dead) return std::unexpected(error_in_index_worker_thread(kWriterKilled));
  // Documents still in the workers are dropped instead of flushed.
  inner_->discard->store(true);
  // Delete operations queued so far concern only documents that are now gone; with the
  // counter set back they would hit documents added afterwards, so the next generation
  // starts on a fresh queue.
  inner_->delete_queue = DeleteQueue();
  FW_TRY(inner_->recycle_workers());
  FW_TRY(inner_->updater.remove_all_segments());
  return inner_->stamper.revert(inner_->updater.load_meta()->opstamp);
}

Result<Opstamp> IndexWriter::commit() {
  common::log_info(kIndexWriterLog, "Preparing commit");
  if (inner_->dead) return std::unexpected(error_in_index_worker_thread(kWriterKilled));
  FW_TRY(inner_->recycle_workers());
  const Opstamp opstamp = inner_->stamper.stamp();
  common::log_info(kIndexWriterLog, [&] { return "Prepared commit " + std::to_string(opstamp); });
  common::log_info("teralith::indexer::prepared_commit", [&] { return "committing " + std::to_string(opstamp); });
  return inner_->updater.schedule_commit(opstamp, std::nullopt).wait();
}

void IndexWriter::wait_merging_threads() const { inner_->updater.wait_merging_threads(); }
size_t IndexWriter::num_workers() const { return inner_->num_workers; }
uint64_t IndexWriter::per_worker_budget() const { return inner_->budget; }
const SegmentUpdater& IndexWriter::segment_updater() const { return inner_->updater; }

}  // namespace teralith
