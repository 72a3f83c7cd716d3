#pragma once

// DeleteQueue: the delete operations of one index writer, read by many cursors.
//
// Pushed operations wait in a pending list until some cursor reaches the end of what it
// has seen; then all of them move together into a new immutable DeleteBlock linked after
// the newest one. Blocks form a list from old to new; the queue keeps only a weak
// reference to the newest, so blocks that every cursor has passed are freed.
//
// A cursor made by cursor() sees every operation pushed after it was made and those
// still pending then, never those already moved into a block. Users compare opstamps to
// skip operations that do not concern them.
//
// Thread safety: push and cursor may be called from any thread. A DeleteCursor is used
// by one thread at a time; copies move independently. Lock order: a block's link lock,
// then the queue's lock.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "indexer/delete_target.hpp"
#include "teralith/core/opstamp.hpp"

namespace teralith {

struct DeleteOperation {
  Opstamp opstamp = 0;
  std::shared_ptr<const Weight> target;  // run without scoring on each segment
};

class DeleteBlock;
class DeleteCursor;

class DeleteQueue {
 public:
  DeleteQueue();

  void push(DeleteOperation operation) const;
  DeleteCursor cursor() const;

 private:
  friend class DeleteBlock;
  friend class DeleteCursor;
  struct Inner {
    std::shared_mutex mutex;
    std::vector<DeleteOperation> pending;
    std::weak_ptr<DeleteBlock> last_block;
  };
  explicit DeleteQueue(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  // Moves the pending operations into a new last block; none when nothing is pending.
  // Called with the link lock of the current last block held.
  std::shared_ptr<DeleteBlock> flush_pending() const;
  std::shared_ptr<Inner> inner_;
};

class DeleteBlock {
 public:
  DeleteBlock(std::shared_ptr<const std::vector<DeleteOperation>> operations, DeleteQueue queue)
      : operations_(std::move(operations)), queue_(std::move(queue)) {}

  const std::vector<DeleteOperation>& operations() const { return *operations_; }
  // The block after this one, creating it from the queue's pending operations when the
  // link is still open; none at the end of the queue.
  std::shared_ptr<DeleteBlock> next();

 private:
  std::shared_ptr<const std::vector<DeleteOperation>> operations_;
  std::shared_mutex link_mutex_;
  std::optional<DeleteQueue> queue_;  // open link
  std::shared_ptr<DeleteBlock> next_;  // closed link
};

class DeleteCursor {
 public:
  DeleteCursor(std::shared_ptr<DeleteBlock> block, size_t position) : block_(std::move(block)), position_(position) {}

  // True when the cursor is on an operation, moving into the next block when needed.
  bool load_next_block();
  const DeleteOperation* current();
  bool move_next();
  // Passes every operation whose opstamp is lower than `target`.
  void skip_to(Opstamp target);

 private:
  std::shared_ptr<DeleteBlock> block_;
  size_t position_;
};

}  // namespace teralith
