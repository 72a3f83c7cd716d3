/*
 * Builds the skip index bottom up: insert adds to layer 0, and each full run becomes one summary
 * checkpoint in the layer above, which may fill up in turn. serialize flushes the partial runs and
 * writes the top layer first, the order in which SkipIndex::seek descends.
 */
#include "store/skip_index_builder.hpp"

#include <optional>

#include "teralith_common/vint.hpp"

namespace teralith {

Checkpoint SkipIndexBuilder::Layer::flush_block() {
  const auto& run = pending.checkpoints();
  Checkpoint summary{run.front().first_doc, run.back().end_doc, bytes.size(), 0};
  pending.serialize(bytes);
  summary.end_offset = bytes.size();
  pending.clear();
  return summary;
}

common::IoResult<void> SkipIndexBuilder::insert(Checkpoint checkpoint) {
  if (last_ && !checkpoint.follows(*last_)) {
    return std::unexpected(common::IoError(common::IoErrorKind::InvalidInput, "checkpoint.follows(prev_checkpoint)"));
  }
  last_ = checkpoint;
  // Summaries follow each other by construction, so only layer 0 needs the check.
  for (size_t level = 0;; ++level) {
    if (level == layers_.size()) layers_.emplace_back();
    Layer& layer = layers_[level];
    layer.pending.push(checkpoint);
    if (layer.pending.len() < kCheckpointBlockLen) return {};
    checkpoint = layer.flush_block();
  }
}

// With 9 blocks, layer 0 has written 8 and holds 1. Flushing that one carries its summary into
// layer 1, which then writes its two summaries; the summary of the top layer itself is dropped.
void SkipIndexBuilder::serialize(std::vector<uint8_t>& out) {
  std::optional<Checkpoint> carried;
  for (Layer& layer : layers_) {
    if (carried) layer.pending.push(*carried);
    carried.reset();
    if (!layer.pending.is_empty()) carried = layer.flush_block();
  }
  common::VInt::serialize_into_vec(layers_.size(), out);
  uint64_t end = 0;
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    end += it->bytes.size();
    common::VInt::serialize_into_vec(end, out);
  }
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) out.insert(out.end(), it->bytes.begin(), it->bytes.end());
}

}  // namespace teralith
