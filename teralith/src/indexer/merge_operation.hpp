#pragma once

// MergeOperation: one live merge: the segments it takes and the opstamp up to which their
// deletes are applied first. Tracked in the segment updater's inventory while any copy
// exists, so that its segments are not offered to the merge policy again meanwhile.
//
// Thread safety: immutable; copies are shared freely.

#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "teralith/core/inventory.hpp"
#include "teralith/core/opstamp.hpp"
#include "teralith/index/segment_id.hpp"

namespace teralith {

struct MergeOperationInner {
  Opstamp target_opstamp = 0;
  std::vector<SegmentId> segment_ids;
};

using MergeOperationInventory = Inventory<MergeOperationInner>;
using MergeOperation = TrackedObject<MergeOperationInner>;

// "[Seg(0a1bc23d), Seg(4e5f6a7b)]": segment ids as the log records of merges show them.
inline std::string segment_ids_text(std::span<const SegmentId> ids) {
  std::string out = "[";
  for (const SegmentId& id : ids) {
    if (out.size() > 1) out += ", ";
    out += id.display();
  }
  return out + "]";
}

// Every segment named by a live merge.
inline std::unordered_set<SegmentId, SegmentIdHash> segments_in_merge(const MergeOperationInventory& inventory) {
  std::unordered_set<SegmentId, SegmentIdHash> out;
  for (const MergeOperation& op : inventory.list()) out.insert(op->segment_ids.begin(), op->segment_ids.end());
  return out;
}

}  // namespace teralith
