/*
 * Opens a finished store and reads documents from it, singly or in order. A single read asks the
 * skip index for the checkpoint of the block, gets that block decompressed from the cache or the
 * file, and finds the document through the offset table at the block's end. RawDocIter instead
 * takes the full list of checkpoints and walks the blocks one after another, keeping the current
 * one. Both rely on read_block and block_read_index.
 */
#include "teralith/store/store_reader.hpp"

#include <string>

#include "store/block_cache.hpp"
#include "store/compressors.hpp"
#include "teralith/schema/document_deserializer.hpp"
#include "teralith/store/doc_store_footer.hpp"
#include "teralith_common/binary_serializable.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

// A block ends with one u32 start offset per document and a u32 count. Two documents of 10 and 5
// bytes make a block of 15 + 8 + 4 = 27 bytes; the table starts at 27 - 8 - 4 = 15, and position 1
// reads start 10 and, as the last document, takes the table's start 15 as its end.
Result<common::ByteRange> block_read_index(std::span<const uint8_t> block, size_t position) {
  auto damaged = [](const std::string& what) { return TeralithError::data_corruption_comment("doc store block: " + what); };
  if (block.size() < 4) return std::unexpected(damaged("shorter than its document count"));
  const uint64_t n = common::load_le<uint32_t>(block.subspan(block.size() - 4));
  if (position > n) return std::unexpected(TeralithError::internal_error("Attempted to read doc from wrong block"));
  // Bounds n before 4 * n is subtracted below; without this the table position could wrap.
  if (n > (block.size() - 4) / 4) return std::unexpected(damaged("offset table longer than the block"));
  if (position == n) return std::unexpected(TeralithError(common::unexpected_eof()));
  const size_t table = block.size() - 4 * n - 4;
  const uint64_t start = common::load_le<uint32_t>(block.subspan(table + 4 * position));
  const uint64_t end = position + 1 < n ? common::load_le<uint32_t>(block.subspan(table + 4 * (position + 1))) : table;
  if (start > end || end > table) return std::unexpected(damaged("start offsets decrease or pass the offset table"));
  return common::ByteRange{start, end};
}

common::IoResult<StoreReader> StoreReader::open(const common::FileSlice& body, size_t cache_num_blocks,
                                                std::optional<std::filesystem::path> path) {
  auto [footer, rest] = FW_TRY(DocStoreFooter::extract(body));
  if (footer.offset > rest.num_bytes()) {
    return std::unexpected(common::invalid_data("doc store skip index offset " + std::to_string(footer.offset) +
                                                " past the end of the store (" + std::to_string(rest.num_bytes()) + ")"));
  }
  auto [blocks, skip_bytes] = rest.split(footer.offset);
  StoreReader reader;
  reader.compressor_ = footer.compressor;
  reader.doc_store_version_ = footer.doc_store_version;
  reader.block_data_ = std::move(blocks);
  const heldbytes::HeldBytes skip_data = FW_TRY(skip_bytes.read_bytes());
  SkipIndex skip_index = FW_TRY(SkipIndex::open(skip_data));
  reader.skip_index_ = std::make_shared<const SkipIndex>(std::move(skip_index));
  // A cache size of 0 turns caching off, and read_block then reads and decompresses on each call.
  if (cache_num_blocks > 0) reader.cache_ = std::make_shared<DecompressedBlockCache>(cache_num_blocks);
  reader.path_ = std::move(path);
  return reader;
}

TeralithError StoreReader::corruption(std::string comment) const {
  return TeralithError::data_corruption(path_, std::move(comment));
}

common::IoResult<heldbytes::HeldBytes> StoreReader::read_block(const Checkpoint& checkpoint) const {
  if (cache_) {
    // Only blocks that passed the range check and were decompressed get in, so a hit may skip both
    // steps. The start offset identifies a block within this store.
    if (auto hit = cache_->get(checkpoint.start_offset)) return *hit;
  }
  if (checkpoint.start_offset > checkpoint.end_offset || checkpoint.end_offset > block_data_.num_bytes()) {
    return std::unexpected(common::invalid_data("doc store block " + checkpoint.debug() + " lies outside the " +
                                                std::to_string(block_data_.num_bytes()) + " bytes of block data" +
                                                (path_ ? " of " + path_->string() : std::string())));
  }
  const heldbytes::HeldBytes stored =
      FW_TRY(block_data_.read_bytes_slice({checkpoint.start_offset, checkpoint.end_offset}));
  heldbytes::HeldBytes block = FW_TRY(decompress_block(compressor_, stored.as_span()));
  if (cache_) cache_->put(checkpoint.start_offset, block);
  return block;
}

Result<heldbytes::HeldBytes> StoreReader::get_document_bytes(DocId doc) const {
  auto found = skip_index_->seek(doc);
  // seek fails with data corruption only, so data_corruption() has a value here.
  if (!found) return std::unexpected(corruption(found.error().data_corruption()->comment()));
  if (!*found) return std::unexpected(TeralithError::invalid_argument("Failed to lookup Doc #" + std::to_string(doc) + "."));
  const Checkpoint& checkpoint = **found;
  auto block = read_block(checkpoint);
  if (!block) return std::unexpected(TeralithError(block.error()));
  // The difference cannot go below zero: seek refuses a checkpoint whose first_doc is past doc.
  auto range = block_read_index(block->as_span(), doc - checkpoint.first_doc);
  if (!range) {
    if (const auto* c = range.error().data_corruption()) return std::unexpected(corruption(c->comment()));
    return std::unexpected(range.error());
  }
  return block->slice(range->start, range->end);
}

Result<CompactDoc> StoreReader::get(DocId doc) const {
  const heldbytes::HeldBytes bytes = FW_TRY(get_document_bytes(doc));
  auto reader = BinaryDocumentDeserializer::from_reader(bytes.as_span(), doc_store_version_);
  if (!reader) return std::unexpected(TeralithError(reader.error()));
  auto decoded = CompactDoc::deserialize(*reader);
  if (!decoded) return std::unexpected(TeralithError(decoded.error()));
  return std::move(*decoded);
}

BlockCacheCounters StoreReader::cache_counters() const { return cache_ ? cache_->counters() : BlockCacheCounters{}; }

RawDocIter StoreReader::iter_raw(const common::AliveBitSet* alive) const {
  auto checkpoints = block_checkpoints();
  // The iterator is returned even then, and its first next() hands out the error.
  if (!checkpoints) return RawDocIter(*this, alive, {}, corruption(checkpoints.error().data_corruption()->comment()));
  return RawDocIter(*this, alive, std::move(*checkpoints), std::nullopt);
}

// Keeps pointers to the reader and the alive set, so both must outlive the iterator. The first
// block is read here, but a failure to read it shows only in next().
RawDocIter::RawDocIter(const StoreReader& reader, const common::AliveBitSet* alive,
                       std::vector<Checkpoint> checkpoints, std::optional<TeralithError> layer_error)
    : reader_(&reader), alive_(alive), checkpoints_(std::move(checkpoints)), layer_error_(std::move(layer_error)) {
  if (checkpoints_.empty()) return;
  end_doc_ = checkpoints_.back().end_doc;
  load(0);
}

void RawDocIter::load(size_t checkpoint) {
  current_ = checkpoint;
  position_ = 0;
  block_.reset();
  // Built in place: g++ 12 at -O2, once read_block is inlined here, moved a failed read's
  // error into the optional without taking its text, then freed the text twice.
  if (current_ < checkpoints_.size()) block_.emplace(reader_->read_block(checkpoints_[current_]));
}

std::optional<Result<heldbytes::HeldBytes>> RawDocIter::next() {
  if (layer_error_) {
    auto error = std::move(*layer_error_);
    layer_error_.reset();
    return Result<heldbytes::HeldBytes>(std::unexpected(std::move(error)));
  }
  while (doc_ < end_doc_) {
    // Must come before position_ is read, because load sets it back to 0.
    if (current_ < checkpoints_.size() && doc_ >= checkpoints_[current_].end_doc) load(current_ + 1);
    const DocId doc = doc_++;
    const size_t position = position_++;
    // Both counters have already moved past a deleted document. In a block starting at document
    // 100, skipping 103 still leaves position 4 for 104.
    if (alive_ != nullptr && !is_alive_doc(*alive_, doc)) continue;
    if (!block_) {
      return Result<heldbytes::HeldBytes>(std::unexpected(TeralithError::data_corruption_comment(
          "the current checkpoint in the doc store iterator is none, this should never happen")));
    }
    if (!*block_) {
      // A new error of the same kind, since block_ keeps its own: each further live document of
      // this block gets the error again, and the iteration then goes on with the next block.
      return Result<heldbytes::HeldBytes>(
          std::unexpected(common::IoError(block_->error().kind(), "error when reading block in doc store")));
    }
    const heldbytes::HeldBytes& block = **block_;
    auto range = block_read_index(block.as_span(), position);
    if (!range) return Result<heldbytes::HeldBytes>(std::unexpected(std::move(range.error())));
    return Result<heldbytes::HeldBytes>(block.slice(range->start, range->end));
  }
  return std::nullopt;
}

}  // namespace teralith
