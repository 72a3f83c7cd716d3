#pragma once

// SegmentEntry: one segment known to the segment updater: its meta, the deletes found
// while it was indexed and not yet written to a delete file, and the first delete
// operation not yet applied to it.
//
// Thread safety: a value; copies share the meta and the delete blocks, and own their
// bit set and cursor position.

#include <optional>

#include "indexer/delete_queue.hpp"
#include "teralith/index/segment_meta.hpp"
#include "teralith_common/bitset.hpp"

namespace teralith {

struct SegmentEntry {
  SegmentMeta meta;
  std::optional<common::BitSet> alive_bitset;
  DeleteCursor delete_cursor;

  const SegmentId& segment_id() const { return meta.id(); }
};

}  // namespace teralith
