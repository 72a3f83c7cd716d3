/*
 * Lays out the store file: compressed blocks, then the skip index, then the footer. Both ways of
 * adding blocks, compressing one and stacking a whole store, write the bytes first and then go
 * through insert_checkpoint, which keeps next_doc_ at the end of the last recorded block. close
 * must come last, since it fixes where the block data ends.
 */
#include "store/store_compressor.hpp"

#include "store/compressors.hpp"
#include "teralith/store/doc_store_footer.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

StoreCompressor::StoreCompressor(WritePtr output, Compressor compressor)
    : compressor_(compressor), output_(std::move(output)) {}

common::IoResult<void> StoreCompressor::insert_checkpoint(Checkpoint checkpoint) {
  FW_TRY(skip_index_.insert(checkpoint));
  next_doc_ = checkpoint.end_doc;
  return {};
}

common::IoResult<void> StoreCompressor::compress_block_and_write(std::span<const uint8_t> block, uint32_t num_docs) {
  if (num_docs == 0) return std::unexpected(common::IoError(common::IoErrorKind::InvalidInput, "empty doc store block"));
  // Summed in 64 bits, because a sum of DocId width could wrap and pass the limit.
  if (uint64_t{next_doc_} + num_docs > DOC_END) {
    return std::unexpected(common::IoError(common::IoErrorKind::InvalidInput, "too many documents for one store"));
  }
  FW_TRY(compress_block(compressor_, block, scratch_));
  const uint64_t start = output_.written_bytes();
  FW_TRY(output_.write_all(scratch_));
  return insert_checkpoint({next_doc_, next_doc_ + num_docs, start, output_.written_bytes()});
}

common::IoResult<void> StoreCompressor::stack(const StoreReader& reader) {
  auto checkpoints = reader.block_checkpoints();
  if (!checkpoints) return std::unexpected(common::invalid_data(checkpoints.error().display()));
  const uint64_t covered = checkpoints->empty() ? 0 : checkpoints->back().end_offset;
  // The block data is copied as one run, so bytes that no checkpoint describes would leave a hole
  // between blocks in the new file.
  if (covered != reader.block_data().num_bytes()) {
    return std::unexpected(common::invalid_data("stacked doc store: its blocks do not cover its block data"));
  }
  const DocId doc_shift = next_doc_;
  const uint64_t byte_shift = output_.written_bytes();
  if (!checkpoints->empty() && uint64_t{doc_shift} + checkpoints->back().end_doc > DOC_END) {
    return std::unexpected(common::IoError(common::IoErrorKind::InvalidInput, "too many documents for one store"));
  }
  const heldbytes::HeldBytes blocks = FW_TRY(reader.block_data().read_bytes());
  FW_TRY(output_.write_all(blocks.as_span()));
  for (Checkpoint c : *checkpoints) {
    // With next_doc_ at 100 and 5000 bytes written, a block of documents [0, 40) at bytes [0, 900)
    // is recorded as [100, 140) at [5000, 5900).
    c.first_doc += doc_shift;
    c.end_doc += doc_shift;
    c.start_offset += byte_shift;
    c.end_offset += byte_shift;
    FW_TRY(insert_checkpoint(c));
  }
  return {};
}

common::IoResult<void> StoreCompressor::close() {
  DocStoreFooter footer;
  // Taken before the tail is written: this is where the skip index starts.
  footer.offset = output_.written_bytes();
  footer.compressor = compressor_;
  std::vector<uint8_t> tail;
  skip_index_.serialize(tail);
  footer.serialize(tail);
  FW_TRY(output_.write_all(tail));
  FW_TRY(output_.flush());
  return output_.terminate_ref();
}

}  // namespace teralith
