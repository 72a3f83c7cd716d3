#pragma once

// CompressorThread: a StoreCompressor running on its own "docstore-compressor-thread",
// fed closed blocks and stores to stack, in order, through a channel of 3 messages.
//
// The thread ends at its first failure (leaving the file unfinished) or, once the channel
// is closed, after closing the store. The writer learns of a failure at its next send or
// when it closes; the thread can be joined once.
//
// Thread safety: the sending side is driven by one thread.

#include <memory>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "store/bounded_channel.hpp"
#include "store/store_compressor.hpp"

namespace teralith {

struct CompressBlock {
  std::vector<uint8_t> block;
  uint32_t num_docs_in_block = 0;
};
struct StackStore {
  StoreReader reader;
};
using CompressorMessage = std::variant<CompressBlock, StackStore>;

class CompressorThread {
 public:
  static constexpr size_t kChannelCapacity = 3;
  // The thread could not be started: kind other, with the system's text.
  static common::IoResult<std::unique_ptr<CompressorThread>> start(std::unique_ptr<StoreCompressor> compressor);
  // Abandons the store: queued messages are dropped, the file is left unfinished.
  ~CompressorThread();

  common::IoResult<void> send(CompressorMessage message);
  // Closes the channel and waits for the thread's result.
  common::IoResult<void> close();

 private:
  struct Outcome {
    std::optional<common::IoResult<void>> result;  // none when the body failed abnormally
  };
  CompressorThread() = default;
  common::IoResult<void> join();
  static common::IoResult<void> run(StoreCompressor& compressor, BoundedChannel<CompressorMessage>& channel);

  std::shared_ptr<BoundedChannel<CompressorMessage>> channel_;
  std::shared_ptr<Outcome> outcome_;
  std::thread thread_;
};

}  // namespace teralith
