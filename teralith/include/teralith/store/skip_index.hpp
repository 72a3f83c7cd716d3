// SkipIndex: the layered index of a document store's blocks, read in place.
//
// Bytes (see store_reader.hpp for the whole file):
//   layer count        VInt L
//   layer end offsets  L × VInt, counted from the first byte after this list, increasing
//   layers             the layers' bytes, topmost first, layer 0 (one checkpoint per
//                      block) last; each layer is CheckpointBlocks back to back
// A checkpoint of layer k+1 covers one CheckpointBlock of layer k: its documents, and its
// byte range inside layer k. Layer 0's byte ranges are the blocks' ranges in the file.
//
// Thread safety: immutable after open; shared freely.

#pragma once

#include <array>
#include <optional>
#include <vector>

#include "heldbytes/held_bytes.hpp"
#include "teralith/error.hpp"
#include "teralith/store/checkpoint.hpp"

namespace teralith {

// Reads the checkpoints of one layer from a start offset onward.
// REQUIRES: `layer`'s bytes outlive the cursor.
class LayerCursor {
 public:
  LayerCursor(const heldbytes::HeldBytes& layer, size_t start);
  // The next checkpoint, none at the end of the layer, or the damage met.
  common::IoResult<std::optional<Checkpoint>> next();

 private:
  std::span<const uint8_t> rest_;
  // The CheckpointBlock being read, decoded in place: a seek reads one per layer.
  std::array<Checkpoint, kCheckpointBlockLen> block_;
  size_t block_len_ = 0;
  size_t next_in_block_ = 0;
};

class SkipIndex {
 public:
  SkipIndex() = default;
  // A layer list that cannot be read, whose offsets decrease or that reaches past the
  // bytes is invalid data.
  static common::IoResult<SkipIndex> open(heldbytes::HeldBytes bytes);

  // The layer-0 checkpoint (block) holding `doc`: none when `doc` is at or past the end
  // of the last block; DataCorruption when the layers contradict each other.
  Result<std::optional<Checkpoint>> seek(DocId doc) const;
  // Every layer-0 checkpoint in order; DataCorruption when layer 0 is damaged or its
  // checkpoints do not follow each other from document 0 and byte 0.
  Result<std::vector<Checkpoint>> block_checkpoints() const;

  // Topmost first, layer 0 last.
  const std::vector<heldbytes::HeldBytes>& layers() const { return layers_; }

 private:
  std::vector<heldbytes::HeldBytes> layers_;
};

}  // namespace teralith
