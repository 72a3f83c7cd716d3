// StoreWriter: writes one segment's document store (layout in store_reader.hpp).
//
// Documents are appended in document order to an open block, which is closed when its
// bytes plus 8 per document exceed the block size, then compressed and written by the
// StoreCompressor: inline, or on a "docstore-compressor-thread" fed through a channel of
// 3 messages (a fourth send waits, bounding the memory of queued blocks). Stacking
// appends another store's blocks unchanged, without recompressing them.
//
// Calling order: create, any number of store / store_bytes / stack in document order,
// then close once. A writer whose operation failed is not used again (its segment is
// abandoned); dropping a writer without close leaves the file unfinished.
//
// Thread safety: driven by one thread.

#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "teralith/directory/directory.hpp"
#include "teralith/index/index_settings.hpp"
#include "teralith/schema/compact_doc.hpp"
#include "teralith/schema/schema.hpp"
#include "teralith/store/store_reader.hpp"

namespace teralith {

class StoreCompressor;
class CompressorThread;

class StoreWriter {
 public:
  // With `dedicated_thread` starts the compressor thread; failing to start it is the
  // I/O error.
  static common::IoResult<StoreWriter> create(WritePtr output, Compressor compressor, uint64_t block_size,
                                              bool dedicated_thread);
  StoreWriter(StoreWriter&&) noexcept;
  StoreWriter& operator=(StoreWriter&&) noexcept;
  ~StoreWriter();

  // Appends the document's stored form (the fields the schema stores).
  common::IoResult<void> store(const CompactDoc& doc, const Schema& schema);
  // Appends one document given as its stored form.
  common::IoResult<void> store_bytes(std::span<const uint8_t> stored_doc);
  // Closes the open block, then appends all of `reader`'s blocks.
  // REQUIRES: `reader` uses this writer's compressor.
  common::IoResult<void> stack(StoreReader reader);

  Compressor compressor() const { return compressor_; }
  // Bytes held for the open block.
  size_t mem_usage() const { return current_block_.capacity() + 4 * doc_pos_.capacity(); }
  // Closes the open block, writes the skip index and footer, finishes the file and
  // joins the compressor thread. After a failed send to the thread: "Thread already
  // joined.".
  common::IoResult<void> close() &&;

 private:
  StoreWriter(Compressor compressor, uint64_t block_size);
  common::IoResult<void> check_flush_block();
  common::IoResult<void> send_current_block_to_compressor();

  Compressor compressor_;
  uint64_t block_size_;
  std::vector<uint8_t> current_block_;
  std::vector<uint32_t> doc_pos_;
  std::unique_ptr<StoreCompressor> inline_;
  std::unique_ptr<CompressorThread> thread_;
};

}  // namespace teralith
