// StoreReader: reads one segment's document store (the ".store" file).
//
// Body layout (the file without its component-file footer):
//   block data        the blocks back to back from offset 0, each stored with the
//                     store's compressor (compressors: none, or u32 LE length + LZ4)
//   skip index        skip_index.hpp
//   DocStoreFooter    28 bytes, doc_store_footer.hpp; its offset is where the skip
//                     index begins
// Uncompressed block of n >= 1 documents:
//   the documents' stored forms back to back (document_serializer.hpp)
//   n × u32 LE        each document's start offset in the block (the first is 0)
//   u32 LE            n
//
// Every length, count and offset read from the file is checked: a damaged store gives an
// error (DataCorruption naming the file where it has no message of its own), never a
// read outside the file or a block larger than the length it records.
//
// Thread safety: shared by the threads of a searcher; only the block cache changes, under
// its own lock, never held while reading or decompressing. A RawDocIter belongs to one
// thread.

#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "heldbytes/held_bytes.hpp"
#include "teralith/error.hpp"
#include "teralith/index/index_settings.hpp"
#include "teralith/schema/compact_doc.hpp"
#include "teralith/store/checkpoint.hpp"
#include "teralith/store/skip_index.hpp"
#include "teralith_common/alive_bitset.hpp"
#include "teralith_common/file_slice.hpp"

namespace teralith {

class DecompressedBlockCache;

// The byte range of the document at `position` in a decompressed block: InternalError
// "Attempted to read doc from wrong block" past the block's count, an unexpected end of
// file at the count itself, DataCorruption for an offset table that does not fit.
Result<common::ByteRange> block_read_index(std::span<const uint8_t> block, size_t position);

struct BlockCacheCounters {
  uint64_t hits = 0;
  uint64_t misses = 0;
};

class StoreReader;

// Every alive document's stored bytes, in document order.
class RawDocIter {
 public:
  // None after the last document.
  std::optional<Result<heldbytes::HeldBytes>> next();

 private:
  friend class StoreReader;
  RawDocIter(const StoreReader& reader, const common::AliveBitSet* alive, std::vector<Checkpoint> checkpoints,
             std::optional<TeralithError> layer_error);
  void load(size_t checkpoint);

  const StoreReader* reader_;
  const common::AliveBitSet* alive_;
  std::vector<Checkpoint> checkpoints_;
  std::optional<TeralithError> layer_error_;
  size_t current_ = 0;
  std::optional<common::IoResult<heldbytes::HeldBytes>> block_;
  size_t position_ = 0;
  DocId doc_ = 0;
  DocId end_doc_ = 0;
};

class StoreReader {
 public:
  // `body` is the store without its component-file footer; `cache_num_blocks` 0 turns
  // the cache off. `path` names the file in corruption errors.
  static common::IoResult<StoreReader> open(const common::FileSlice& body, size_t cache_num_blocks,
                                            std::optional<std::filesystem::path> path = std::nullopt);

  // The document's stored bytes, a view into the (cached) decompressed block.
  // InvalidArgument "Failed to lookup Doc #{}." for a document in no block.
  Result<heldbytes::HeldBytes> get_document_bytes(DocId doc) const;
  // The document decoded; the stored-document reader's failures as DeserializeError.
  Result<CompactDoc> get(DocId doc) const;
  // REQUIRES: `alive` (when given) outlives the iterator, as does this reader.
  RawDocIter iter_raw(const common::AliveBitSet* alive) const;
  // The decompressed block of a layer-0 checkpoint, through the cache.
  common::IoResult<heldbytes::HeldBytes> read_block(const Checkpoint& checkpoint) const;
  // Every block's checkpoint, in order.
  Result<std::vector<Checkpoint>> block_checkpoints() const { return skip_index_->block_checkpoints(); }

  Compressor decompressor() const { return compressor_; }
  uint32_t doc_store_version() const { return doc_store_version_; }
  // The blocks as stored (stacking copies them unchanged).
  const common::FileSlice& block_data() const { return block_data_; }
  BlockCacheCounters cache_counters() const;

 private:
  StoreReader() = default;
  TeralithError corruption(std::string comment) const;

  Compressor compressor_ = Compressor::None;
  uint32_t doc_store_version_ = 2;
  common::FileSlice block_data_;
  std::shared_ptr<const SkipIndex> skip_index_;
  std::shared_ptr<DecompressedBlockCache> cache_;
  std::optional<std::filesystem::path> path_;
};

}  // namespace teralith
