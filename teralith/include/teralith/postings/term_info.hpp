// TermInfo: how many documents hold a term and where its postings and positions lie.
//
// Ranges are byte offsets, end exclusive: postings inside the field's postings data (the
// field's .idx section after its 8-byte header), positions inside the field's .pos
// section. Positions are empty (start = end) when the field records none. Within a field
// each term's ranges start where the previous term's ended.
//
// Thread safety: a plain value.

#pragma once

#include <cstdint>

#include "teralith_common/file_slice.hpp"

namespace teralith {

struct TermInfo {
  uint32_t doc_freq = 0;
  common::ByteRange postings_range;
  common::ByteRange positions_range;

  uint64_t posting_num_bytes() const { return postings_range.end - postings_range.start; }
  uint64_t positions_num_bytes() const { return positions_range.end - positions_range.start; }

  friend bool operator==(const TermInfo&, const TermInfo&) = default;
};

}  // namespace teralith
