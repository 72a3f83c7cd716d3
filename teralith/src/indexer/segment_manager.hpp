#pragma once

// SegmentManager: the segment updater's two registers, uncommitted and committed
// segments, each keyed by segment id. A segment id is in at most one register.
//
// Thread safety: one read-write lock over both registers, held only inside these
// operations; entries leave as copies.

#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "indexer/segment_entry.hpp"
#include "teralith/error.hpp"
#include "teralith/index/segment_id.hpp"

namespace teralith {

class SegmentManager {
 public:
  enum class Register : uint8_t { Uncommitted, Committed };
  struct MergeableMetas {
    std::vector<SegmentMeta> committed;
    std::vector<SegmentMeta> uncommitted;
  };

  // Starts with every entry committed.
  explicit SegmentManager(std::vector<SegmentEntry> committed);

  void add_uncommitted(SegmentEntry entry);
  // Uncommitted entries first, then committed ones.
  std::vector<SegmentEntry> all_entries() const;
  // Empties both registers, then commits every given entry.
  void commit_entries(std::vector<SegmentEntry> entries);
  // Drops committed segments without a live document.
  void remove_empty_committed();
  std::vector<SegmentMeta> committed_metas() const;
  MergeableMetas mergeable_metas(const std::unordered_set<SegmentId, SegmentIdHash>& in_merge) const;
  // Copies of the entries in the order of `ids`, all from one register.
  Result<std::vector<SegmentEntry>> entries_for_merge(const std::vector<SegmentId>& ids) const;
  // In the register holding every merged id: removes them and adds the merged entry.
  Result<Register> replace_merged(const std::vector<SegmentId>& merged_ids, std::optional<SegmentEntry> merged);
  void clear_all();

 private:
  using Map = std::unordered_map<SegmentId, SegmentEntry, SegmentIdHash>;
  static bool holds_all(const Map& map, const std::vector<SegmentId>& ids);
  mutable std::shared_mutex mutex_;
  Map uncommitted_;
  Map committed_;
};

}  // namespace teralith
