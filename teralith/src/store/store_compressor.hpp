#pragma once

// StoreCompressor: the part of the document store writer that owns the file. It
// compresses closed blocks, writes them, records their checkpoints, appends whole stores
// unchanged (stacking) and at the end writes the skip index and the footer.
//
// Thread safety: owned by one thread (the writer's, or the compressor thread).

#include <cstdint>
#include <span>
#include <vector>

#include "store/skip_index_builder.hpp"
#include "teralith/directory/directory.hpp"
#include "teralith/index/index_settings.hpp"
#include "teralith/store/store_reader.hpp"
#include "teralith_common/counting_writer.hpp"

namespace teralith {

class StoreCompressor {
 public:
  StoreCompressor(WritePtr output, Compressor compressor);

  // REQUIRES: num_docs >= 1 (an internal invariant, reported as invalid input).
  common::IoResult<void> compress_block_and_write(std::span<const uint8_t> block, uint32_t num_docs);
  // Appends `reader`'s blocks unchanged, their checkpoints shifted to this store's next
  // document and current offset. REQUIRES: the same compressor as this store.
  common::IoResult<void> stack(const StoreReader& reader);
  // Writes the skip index and the footer, then flushes and terminates the file.
  common::IoResult<void> close();

 private:
  common::IoResult<void> insert_checkpoint(Checkpoint checkpoint);

  Compressor compressor_;
  DocId next_doc_ = 0;
  SkipIndexBuilder skip_index_;
  std::vector<uint8_t> scratch_;
  common::CountingWriter output_;
};

}  // namespace teralith
