/*
 * Collects serialized documents into an open block and passes each closed block on, either to a
 * StoreCompressor in the same thread or to a CompressorThread that has taken one over. create sets
 * exactly one of inline_ and thread_, and later calls branch on inline_. While a block is open,
 * doc_pos_ holds the start of each document in current_block_; the offset table is added only when
 * the block is sent. close must be called to send the last block and finish the store.
 */
#include "teralith/store/store_writer.hpp"

#include <limits>

#include "store/compressor_thread.hpp"
#include "store/store_compressor.hpp"
#include "teralith/schema/document_serializer.hpp"
#include "teralith_common/binary_serializable.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

StoreWriter::StoreWriter(Compressor compressor, uint64_t block_size)
    : compressor_(compressor), block_size_(block_size) {}
StoreWriter::StoreWriter(StoreWriter&&) noexcept = default;
StoreWriter& StoreWriter::operator=(StoreWriter&&) noexcept = default;
StoreWriter::~StoreWriter() = default;

common::IoResult<StoreWriter> StoreWriter::create(WritePtr output, Compressor compressor, uint64_t block_size,
                                                  bool dedicated_thread) {
  StoreWriter writer(compressor, block_size);
  auto store = std::make_unique<StoreCompressor>(std::move(output), compressor);
  if (dedicated_thread) {
    writer.thread_ = FW_TRY(CompressorThread::start(std::move(store)));
  } else {
    writer.inline_ = std::move(store);
  }
  return writer;
}

common::IoResult<void> StoreWriter::check_flush_block() {
  // 8 bytes a document, not the 4 its offset takes, and strictly greater: the store's
  // block boundaries depend on this exact rule.
  if (current_block_.size() + 8 * doc_pos_.size() > block_size_) return send_current_block_to_compressor();
  return {};
}

common::IoResult<void> StoreWriter::store(const CompactDoc& doc, const Schema& schema) {
  const size_t start = current_block_.size();
  if (start > std::numeric_limits<uint32_t>::max()) {
    return std::unexpected(common::IoError(common::IoErrorKind::InvalidInput, "doc store block over 4 GiB"));
  }
  BinaryDocumentSerializer serializer(current_block_, schema);
  if (auto r = serializer.serialize_doc(doc); !r) {
    // Cuts off what the failed document had already written, so that the next one starts where
    // this one did.
    current_block_.resize(start);
    return r;
  }
  doc_pos_.push_back(static_cast<uint32_t>(start));
  return check_flush_block();
}

common::IoResult<void> StoreWriter::store_bytes(std::span<const uint8_t> stored_doc) {
  const size_t start = current_block_.size();
  if (start > std::numeric_limits<uint32_t>::max()) {
    return std::unexpected(common::IoError(common::IoErrorKind::InvalidInput, "doc store block over 4 GiB"));
  }
  doc_pos_.push_back(static_cast<uint32_t>(start));
  current_block_.insert(current_block_.end(), stored_doc.begin(), stored_doc.end());
  return check_flush_block();
}

common::IoResult<void> StoreWriter::send_current_block_to_compressor() {
  // Counted in documents, not bytes: a document's stored form is never empty, but bytes
  // handed to store_bytes could be.
  if (doc_pos_.empty()) return {};
  const size_t doc_bytes = current_block_.size();
  // The layout block_read_index expects: document bytes, start offsets, count.
  for (uint32_t pos : doc_pos_) common::append_le<uint32_t>(pos, current_block_);
  const auto num_docs = static_cast<uint32_t>(doc_pos_.size());
  common::append_le<uint32_t>(num_docs, current_block_);
  // Passed without a move, because the failure path below needs the bytes.
  auto sent = inline_ ? inline_->compress_block_and_write(current_block_, num_docs)
                      : thread_->send(CompressBlock{current_block_, num_docs});
  if (!sent) {
    current_block_.resize(doc_bytes);  // the open block stays as it was
    return sent;
  }
  current_block_.clear();
  doc_pos_.clear();
  return {};
}

common::IoResult<void> StoreWriter::stack(StoreReader reader) {
  // The open block must go first, or its documents would get ids after those of the stacked store.
  FW_TRY(send_current_block_to_compressor());
  if (inline_) return inline_->stack(reader);
  return thread_->send(StackStore{std::move(reader)});
}

common::IoResult<void> StoreWriter::close() && {
  FW_TRY(send_current_block_to_compressor());
  if (inline_) return inline_->close();
  return thread_->close();
}

}  // namespace teralith
