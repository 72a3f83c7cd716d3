/*
 * Reads the layered index that maps a document to its compressed block. The bytes hold a layer
 * count, the end offset of each layer, then the layers from the coarsest down to the one that
 * describes the data blocks. A lookup walks down: the checkpoint found in one layer gives the byte
 * offset at which reading starts in the next, and in the last layer it gives the block itself.
 * LayerCursor decodes a layer step by step for both seek and block_checkpoints.
 */
#include "teralith/store/skip_index.hpp"

#include "teralith_common/try.hpp"
#include "teralith_common/vint.hpp"

namespace teralith {
namespace {

TeralithError damaged(const std::string& what) {
  return TeralithError::data_corruption_comment("doc store skip index: " + what);
}

}  // namespace

LayerCursor::LayerCursor(const heldbytes::HeldBytes& layer, size_t start) : rest_(layer.as_span().subspan(start)) {}

common::IoResult<std::optional<Checkpoint>> LayerCursor::next() {
  if (next_in_block_ == block_len_) {
    if (rest_.empty()) return std::nullopt;
    auto len = CheckpointBlock::decode(rest_, block_);
    next_in_block_ = 0;
    // A block that fails part way leaves nothing of itself to be read.
    block_len_ = len ? *len : 0;
    if (!len) return std::unexpected(std::move(len.error()));
  }
  return block_[next_in_block_++];
}

common::IoResult<SkipIndex> SkipIndex::open(heldbytes::HeldBytes bytes) {
  auto cursor = bytes.as_span();
  const uint64_t num_layers = FW_TRY(common::VInt::deserialize(cursor));
  // Each end offset takes at least one byte.
  if (num_layers > cursor.size()) return std::unexpected(common::invalid_data("skip index layer count past its bytes"));
  std::vector<uint64_t> ends;
  ends.reserve(num_layers);
  for (uint64_t i = 0; i < num_layers; ++i) {
    const uint64_t end = FW_TRY(common::VInt::deserialize(cursor));
    ends.push_back(end);
  }
  // The end offsets count from here, the first byte after the header: ends 10 and 35 give layers
  // [0, 10) and [10, 35).
  const size_t base = bytes.len() - cursor.size();
  SkipIndex index;
  uint64_t start = 0;
  for (uint64_t end : ends) {
    if (end < start || end > cursor.size()) {
      return std::unexpected(common::invalid_data("skip index layer offsets decrease or pass its bytes"));
    }
    index.layers_.push_back(bytes.slice(base + start, base + end));
    start = end;
  }
  return index;
}

Result<std::optional<Checkpoint>> SkipIndex::seek(DocId doc) const {
  uint64_t start = 0;
  std::optional<Checkpoint> found;
  for (const heldbytes::HeldBytes& layer : layers_) {
    if (start > layer.len()) return std::unexpected(damaged("a checkpoint points past the next layer"));
    LayerCursor cursor(layer, start);
    found.reset();
    while (!found) {
      auto next = cursor.next();
      if (!next) return std::unexpected(damaged(next.error().message()));
      if (!*next) return std::optional<Checkpoint>();
      // The builder adds checkpoints in document order, so the first one ending past doc is the
      // only one that can hold it; end_doc is exclusive.
      if ((*next)->end_doc > doc) found = *next;
    }
    start = found->start_offset;
  }
  if (found && found->first_doc > doc) return std::unexpected(damaged("the block found does not hold the document"));
  return found;
}

// Reads only the last layer, and fails unless each checkpoint follows the one before, so callers
// get a list without gaps.
Result<std::vector<Checkpoint>> SkipIndex::block_checkpoints() const {
  std::vector<Checkpoint> out;
  if (layers_.empty()) return out;
  LayerCursor cursor(layers_.back(), 0);
  Checkpoint previous;
  while (true) {
    auto next = cursor.next();
    if (!next) return std::unexpected(damaged(next.error().message()));
    if (!*next) return out;
    if (!(*next)->follows(previous)) return std::unexpected(damaged("block " + (*next)->debug() + " leaves a gap"));
    previous = **next;
    out.push_back(previous);
  }
}

}  // namespace teralith
