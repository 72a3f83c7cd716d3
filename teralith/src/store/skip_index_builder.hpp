#pragma once

// SkipIndexBuilder: builds a document store's skip index (layout in skip_index.hpp) one
// block checkpoint at a time. A layer holds its serialized CheckpointBlocks and a pending
// run of at most 8 checkpoints; a full run is written out and its summary checkpoint
// (documents of the run, byte range in the layer) goes to the layer above, made on
// demand.
//
// Thread safety: one thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "teralith/store/checkpoint.hpp"
#include "teralith_common/io_error.hpp"

namespace teralith {

class SkipIndexBuilder {
 public:
  // Fails (kind invalid input, "checkpoint.follows(prev_checkpoint)") when the checkpoint
  // does not follow the last one of its layer; the builder is then unchanged.
  common::IoResult<void> insert(Checkpoint checkpoint);
  // Flushes every pending run upward and appends the skip index bytes to `out`.
  void serialize(std::vector<uint8_t>& out);

 private:
  struct Layer {
    std::vector<uint8_t> bytes;
    CheckpointBlock pending;
    // Writes the pending run as one CheckpointBlock; returns its summary.
    Checkpoint flush_block();
  };
  std::vector<Layer> layers_;
  std::optional<Checkpoint> last_;  // the last block's checkpoint
};

}  // namespace teralith
