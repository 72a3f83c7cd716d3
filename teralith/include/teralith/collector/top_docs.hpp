// TopDocs: the best `limit` documents of a search by score, after skipping `offset`.
// Each segment keeps a bounded buffer of its best entries while the weight walks it with
// for_each_pruning, feeding the buffer's threshold back so that the weight can skip
// blocks that cannot reach it; the segments' buffers are then merged into one list,
// best first, ties to the smaller DocAddress.
//
// Used through search() (reader/search.hpp) or directly per segment.
//
// Thread safety: immutable; collect_segment may run for several segments at once.

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "teralith/collector/top_n_computer.hpp"
#include "teralith/error.hpp"
#include "teralith/query/weight.hpp"
#include "teralith/reader/searcher.hpp"

namespace teralith {

using ScoredAddress = ScoredDoc<DocAddress>;

class TopDocs {
 public:
  // REQUIRES: limit > 0 (stops the program with "Limit must be greater than 0." otherwise).
  static TopDocs with_limit(size_t limit);
  TopDocs and_offset(size_t offset) const {
    TopDocs out = *this;
    out.offset_ = offset;
    return out;
  }

  // The segment's best limit + offset alive entries, in no particular order.
  Result<std::vector<ScoredAddress>> collect_segment(const Weight& weight, uint32_t segment_ord,
                                                     const SegmentReader& reader) const;
  // The final list, best first, at most limit entries after skipping offset.
  Result<std::vector<ScoredAddress>> merge_fruits(std::vector<std::vector<ScoredAddress>> fruits) const;

  size_t limit() const { return limit_; }
  size_t offset() const { return offset_; }

 private:
  explicit TopDocs(size_t limit) : limit_(limit) {}
  size_t limit_;
  size_t offset_ = 0;
};

// The per-segment step: the best top_n entries of the weight's alive documents in the
// segment, as (score, address of segment_ord), in no particular order.
Result<std::vector<ScoredAddress>> collect_segment_top_k(size_t top_n, const Weight& weight,
                                                         const SegmentReader& reader, uint32_t segment_ord);

}  // namespace teralith
