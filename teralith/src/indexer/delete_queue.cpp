/*
 * Passes delete operations from the threads that push them to cursors that read them later, each
 * at its own pace. A push only appends to the shared pending list. A cursor that runs off its
 * block asks that block for its successor, which drains the list into a new block and links it.
 * Once made, the link stays, so later cursors follow the same chain.
 */
#include "indexer/delete_queue.hpp"

namespace teralith {

DeleteQueue::DeleteQueue() : inner_(std::make_shared<Inner>()) {}

void DeleteQueue::push(DeleteOperation operation) const {
  std::unique_lock lock(inner_->mutex);
  inner_->pending.push_back(std::move(operation));
}

DeleteCursor DeleteQueue::cursor() const {
  std::shared_ptr<DeleteBlock> block;
  {
    std::shared_lock lock(inner_->mutex);
    block = inner_->last_block.lock();
  }
  if (!block) {
    std::unique_lock lock(inner_->mutex);
    block = inner_->last_block.lock();
    // Another thread may have made a block between the two locks; replacing it would split the
    // chain.
    if (!block) {
      block = std::make_shared<DeleteBlock>(std::make_shared<const std::vector<DeleteOperation>>(), *this);
      inner_->last_block = block;
    }
  }
  // Starting at the end skips what the block already holds: with 3 operations, position 3 leads
  // straight to the next block.
  const size_t end = block->operations().size();
  return DeleteCursor(std::move(block), end);
}

std::shared_ptr<DeleteBlock> DeleteQueue::flush_pending() const {
  std::unique_lock lock(inner_->mutex);
  if (inner_->pending.empty()) return nullptr;
  auto operations = std::make_shared<const std::vector<DeleteOperation>>(std::move(inner_->pending));
  inner_->pending.clear();
  auto block = std::make_shared<DeleteBlock>(std::move(operations), *this);
  inner_->last_block = block;
  return block;
}

std::shared_ptr<DeleteBlock> DeleteBlock::next() {
  {
    std::shared_lock lock(link_mutex_);
    if (next_) return next_;
  }
  std::unique_lock lock(link_mutex_);
  // Two cursors can both find the link open; the second must take the block of the first, since
  // queue_ is empty by then.
  if (next_) return next_;
  std::shared_ptr<DeleteBlock> block = queue_->flush_pending();
  if (!block) return nullptr;
  next_ = std::move(block);
  // A closed link no longer keeps the queue alive.
  queue_.reset();
  return next_;
}

bool DeleteCursor::load_next_block() {
  while (position_ >= block_->operations().size()) {
    std::shared_ptr<DeleteBlock> next = block_->next();
    if (!next) return false;
    block_ = std::move(next);
    position_ = 0;
  }
  return true;
}

const DeleteOperation* DeleteCursor::current() {
  if (!load_next_block()) return nullptr;
  return &block_->operations()[position_];
}

bool DeleteCursor::move_next() {
  if (!load_next_block()) return false;
  ++position_;
  return true;
}

void DeleteCursor::skip_to(Opstamp target) {
  while (const DeleteOperation* op = current()) {
    if (op->opstamp >= target) return;
    move_next();
  }
}

}  // namespace teralith
