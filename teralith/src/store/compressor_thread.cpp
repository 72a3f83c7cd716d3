/*
 * Runs a store compressor on a worker thread fed through a bounded channel. The worker leaves its
 * result in a shared outcome, which join() reads only after the thread has ended, so the outcome
 * needs no lock.
 */
#include "store/compressor_thread.hpp"

#include <system_error>

#include "teralith/directory/watch.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
namespace {

common::IoError other(const char* text) { return common::IoError(common::IoErrorKind::Other, text); }

}  // namespace

common::IoResult<void> CompressorThread::run(StoreCompressor& compressor, BoundedChannel<CompressorMessage>& channel) {
  while (auto message = channel.recv()) {
    if (auto* block = std::get_if<CompressBlock>(&*message)) {
      FW_TRY(compressor.compress_block_and_write(block->block, block->num_docs_in_block));
    } else {
      FW_TRY(compressor.stack(std::get<StackStore>(*message).reader));
    }
  }
  // An abandoned channel also ends the loop, and closing the compressor then would finish a store
  // that was given up.
  if (channel.abandoned()) return {};
  return compressor.close();
}

common::IoResult<std::unique_ptr<CompressorThread>> CompressorThread::start(std::unique_ptr<StoreCompressor> compressor) {
  std::unique_ptr<CompressorThread> t(new CompressorThread());
  t->channel_ = std::make_shared<BoundedChannel<CompressorMessage>>(kChannelCapacity);
  t->outcome_ = std::make_shared<Outcome>();
  try {
    t->thread_ = std::thread([channel = t->channel_, outcome = t->outcome_, c = std::move(compressor)] {
      set_current_thread_name("docstore-compressor-thread");
      try {
        outcome->result = run(*c, *channel);
      } catch (...) {
        outcome->result.reset();  // reported as "Compressing thread panicked."
      }
      // Comes after the result is stored. It wakes a send() waiting for room, which would
      // otherwise block for good once the worker has stopped receiving.
      channel->close_receiver();
    });
  } catch (const std::system_error& e) {
    return std::unexpected(common::IoError(common::IoErrorKind::Other, e.what()));
  }
  return t;
}

CompressorThread::~CompressorThread() {
  // After close() or a failed send() the thread is already joined and nothing is left to abandon.
  if (!thread_.joinable()) return;
  channel_->abandon();
  thread_.join();
}

common::IoResult<void> CompressorThread::join() {
  if (!thread_.joinable()) return std::unexpected(other("Thread already joined."));
  thread_.join();
  if (!outcome_->result) return std::unexpected(other("Compressing thread panicked."));
  return *outcome_->result;
}

// A refused message joins the thread, so a later close() reports that it was already joined.
common::IoResult<void> CompressorThread::send(CompressorMessage message) {
  if (channel_->send(std::move(message))) return {};
  // The thread has ended: its failure is the answer.
  auto joined = join();
  if (!joined) return joined;
  return std::unexpected(other("Unidentified error."));
}

common::IoResult<void> CompressorThread::close() {
  // Must precede the join: the worker would otherwise wait in recv() for more messages and never
  // end.
  channel_->close_sender();
  return join();
}

}  // namespace teralith
