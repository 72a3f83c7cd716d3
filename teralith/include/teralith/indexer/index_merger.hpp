// IndexMerger: writes one new segment holding every alive document of several committed
// segments: field norms, postings with positions, term dictionaries, stored documents
// and fast fields.
//
// The merged segment stacks its sources: the alive documents of the first source in
// their order, then those of the second, and so on, numbered densely from 0. Sources
// without an alive document take no part (and get no segment ordinal). A source document
// store without deletes, with at least 6 blocks and the new store's compressor is copied
// block for block; the others are re-blocked document by document.
//
// Calling order: open, then write once. On failure the files written so far stay behind
// as managed files that no segment names; the next garbage collection removes them.
//
// Thread safety: one merger is used by one thread (a merge thread); the source segments
// are only read.

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "teralith/error.hpp"
#include "teralith/index/index.hpp"
#include "teralith/index/segment_reader.hpp"
#include "teralith/schema/schema.hpp"
#include "teralith_common/alive_bitset.hpp"

namespace teralith {

class SegmentSerializer;

// The number of documents of one segment is below this.
inline constexpr uint64_t kMaxMergedDocs = uint64_t{1} << 31;

// The merged document count, or InvalidArgument "The segment resulting from this merge
// would have {} docs,which exceeds the limit {}." when it reaches kMaxMergedDocs.
Result<uint32_t> check_merged_doc_count(uint64_t total_alive_docs);

class IndexMerger {
 public:
  // Each segment with its own deletes.
  static Result<IndexMerger> open(Schema schema, std::span<const Segment> segments);
  // `alive_sets` holds one entry per segment (InvalidArgument otherwise); a present set is
  // intersected with the segment's own deletes and must cover its max_doc documents
  // (InvalidArgument otherwise).
  static Result<IndexMerger> open_with_custom_alive_set(Schema schema, std::span<const Segment> segments,
                                                        std::vector<std::optional<common::AliveBitSet>> alive_sets);

  // Writes the merged segment into `serializer` and closes it; gives the merged max_doc.
  Result<uint32_t> write(SegmentSerializer serializer) &&;

  // The sources with alive documents; a reader's position is its segment ordinal.
  const std::vector<SegmentReader>& readers() const { return readers_; }
  uint32_t max_doc() const { return max_doc_; }

 private:
  IndexMerger(Schema schema, std::vector<SegmentReader> readers, uint32_t max_doc)
      : schema_(std::move(schema)), readers_(std::move(readers)), max_doc_(max_doc) {}

  Schema schema_;
  std::vector<SegmentReader> readers_;
  uint32_t max_doc_ = 0;
};

}  // namespace teralith
