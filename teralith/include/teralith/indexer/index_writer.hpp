#pragma once

// IndexWriter: the single writer of one index. Documents are stamped and sent through a
// bounded channel to a pool of indexing workers; each worker builds one segment at a time
// within its memory budget, flushes it, applies the deletes that arrived meanwhile and
// hands it to the segment updater. Deletes by term are queued and applied to segments
// when they are flushed or committed. A commit ends the channel so that every worker
// flushes, waits for them, starts fresh ones and publishes every segment in meta.json.
//
// A worker that fails kills the writer: every later add, commit or delete-all fails
// with ErrorInThread (the commit right after the failure reports the worker's own error),
// and nothing of the failed generation is ever committed; reopen the writer to go on.
//
// The writer holds the index's writer lock (".teralith-writer.lock") for its whole life
// and releases it only after all of its threads have ended. Destroying the writer
// discards uncommitted documents; the index keeps its last commit.
//
// Thread safety: add_document and delete_term may be called from several threads at
// once; commit, delete_all_documents and destruction must not run concurrently with any
// other call.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "teralith/core/opstamp.hpp"
#include "teralith/error.hpp"
#include "teralith/index/index.hpp"
#include "teralith/schema/compact_doc.hpp"
#include "teralith/schema/term.hpp"

namespace teralith {

class SegmentUpdater;

class IndexWriter {
 public:
  static constexpr uint64_t kMemoryBudgetMin = 15'000'000;
  static constexpr uint64_t kMemoryBudgetMax = 4'293'967'295;
  static constexpr size_t kChannelCapacity = 10'000;

  // The writer Index::writer creates, with an explicit worker count and per-worker
  // budget (the budget checks and the lock as there).
  static Result<IndexWriter> open(const Index& index, size_t num_workers, uint64_t per_worker_budget);

  IndexWriter(IndexWriter&&) noexcept;
  IndexWriter& operator=(IndexWriter&&) noexcept;
  ~IndexWriter();

  // The document's opstamp; ErrorInThread once the writer was killed.
  Result<Opstamp> add_document(CompactDoc document);
  // Queues the deletion of every document holding `term` added before this call, found as
  // an unscored term query finds them (through postings, or a fast field's column). A term
  // of a field with neither deletes nothing (the opstamp is still taken).
  Opstamp delete_term(const Term& term);
  // Drops every document added so far, also those still in the workers, and sets the
  // opstamp counter back to the last commit's. Visible at the next commit.
  Result<Opstamp> delete_all_documents();
  // Makes every operation so far durable and visible to readers that reload.
  Result<Opstamp> commit();
  // Blocks until no merge is queued or running.
  void wait_merging_threads() const;

  size_t num_workers() const;
  uint64_t per_worker_budget() const;
  const SegmentUpdater& segment_updater() const;

 private:
  struct Inner;
  explicit IndexWriter(std::unique_ptr<Inner> inner);
  std::unique_ptr<Inner> inner_;
};

}  // namespace teralith
