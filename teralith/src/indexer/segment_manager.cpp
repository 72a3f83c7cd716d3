/*
 * Keeps the segment lists in two hash maps and moves segments between them. New segments enter the
 * uncommitted map; a commit takes copies from all_entries(), changes them outside the lock and
 * hands them to commit_entries(), which makes them all committed. A merge copies its sources with
 * entries_for_merge() and later swaps them for the result with replace_merged(), which looks the
 * sources up again because a commit may have moved them meanwhile. The lock covers one call only,
 * so a sequence of calls is consistent only if the caller lets no other change in between.
 */
#include "indexer/segment_manager.hpp"

#include <algorithm>
#include <mutex>

#include "indexer/merge_operation.hpp"
#include "teralith_common/log.hpp"

namespace teralith {
namespace {

// Takes no lock: replace_merged() calls it with the mutex already held, and a thread must not lock
// that mutex twice. Sorting makes the text independent of the map's order.
std::string map_ids_text(const std::unordered_map<SegmentId, SegmentEntry, SegmentIdHash>& map) {
  std::vector<SegmentId> ids;
  ids.reserve(map.size());
  for (const auto& [id, entry] : map) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return segment_ids_text(ids);
}

}  // namespace

SegmentManager::SegmentManager(std::vector<SegmentEntry> committed) {
  for (auto& entry : committed) committed_.insert_or_assign(entry.segment_id(), std::move(entry));
}

// True for an empty `ids`, so both callers then settle on the uncommitted register.
bool SegmentManager::holds_all(const Map& map, const std::vector<SegmentId>& ids) {
  return std::all_of(ids.begin(), ids.end(), [&](const SegmentId& id) { return map.contains(id); });
}

void SegmentManager::add_uncommitted(SegmentEntry entry) {
  std::unique_lock lock(mutex_);
  // The id is copied before the entry is moved from; erasing it from the other map keeps it in one
  // register only.
  const SegmentId id = entry.segment_id();
  committed_.erase(id);
  uncommitted_.insert_or_assign(id, std::move(entry));
}

std::vector<SegmentEntry> SegmentManager::all_entries() const {
  std::shared_lock lock(mutex_);
  std::vector<SegmentEntry> out;
  out.reserve(uncommitted_.size() + committed_.size());
  for (const auto& [id, entry] : uncommitted_) out.push_back(entry);
  for (const auto& [id, entry] : committed_) out.push_back(entry);
  return out;
}

void SegmentManager::commit_entries(std::vector<SegmentEntry> entries) {
  std::unique_lock lock(mutex_);
  // A segment added after the caller took its all_entries() copy would be lost here.
  uncommitted_.clear();
  committed_.clear();
  for (auto& entry : entries) committed_.insert_or_assign(entry.segment_id(), std::move(entry));
}

void SegmentManager::remove_empty_committed() {
  std::unique_lock lock(mutex_);
  std::erase_if(committed_, [](const auto& item) { return item.second.meta.num_docs() == 0; });
}

std::vector<SegmentMeta> SegmentManager::committed_metas() const {
  std::shared_lock lock(mutex_);
  std::vector<SegmentMeta> out;
  out.reserve(committed_.size());
  for (const auto& [id, entry] : committed_) out.push_back(entry.meta);
  return out;
}

SegmentManager::MergeableMetas SegmentManager::mergeable_metas(
    const std::unordered_set<SegmentId, SegmentIdHash>& in_merge) const {
  std::shared_lock lock(mutex_);
  MergeableMetas out;
  for (const auto& [id, entry] : committed_) {
    if (!in_merge.contains(id)) out.committed.push_back(entry.meta);
  }
  for (const auto& [id, entry] : uncommitted_) {
    if (!in_merge.contains(id)) out.uncommitted.push_back(entry.meta);
  }
  return out;
}

Result<std::vector<SegmentEntry>> SegmentManager::entries_for_merge(const std::vector<SegmentId>& ids) const {
  std::shared_lock lock(mutex_);
  // A mix is refused: with a uncommitted and b committed, asking for [a, b] finds no source, since
  // one merged segment could not belong to both registers.
  const Map* source = holds_all(uncommitted_, ids) ? &uncommitted_ : holds_all(committed_, ids) ? &committed_ : nullptr;
  if (!source) {
    return std::unexpected(
        TeralithError::invalid_argument("Merge operation sent for segments that are not all uncommitted or committed."));
  }
  std::vector<SegmentEntry> out;
  out.reserve(ids.size());
  for (const SegmentId& id : ids) out.push_back(source->at(id));
  return out;
}

Result<SegmentManager::Register> SegmentManager::replace_merged(const std::vector<SegmentId>& merged_ids,
                                                                std::optional<SegmentEntry> merged) {
  std::unique_lock lock(mutex_);
  Map* target = nullptr;
  Register which = Register::Uncommitted;
  if (holds_all(uncommitted_, merged_ids)) {
    target = &uncommitted_;
  } else if (holds_all(committed_, merged_ids)) {
    target = &committed_;
    which = Register::Committed;
  } else {
    // Also reached when a save dropped one of the sources as empty while the merge ran. Neither
    // register has been changed at this point.
    constexpr std::string_view kSegmentManagerLog = "teralith::indexer::segment_manager";
    common::log_warn(kSegmentManagerLog, [&] {
      return "segment_ids: " + segment_ids_text(merged_ids) + ", committed_ids: " + map_ids_text(committed_) +
             ", uncommitted_ids " + map_ids_text(uncommitted_);
    });
    common::log_warn(kSegmentManagerLog, "couldn't find segment in SegmentManager");
    return std::unexpected(TeralithError::invalid_argument(
        "The segments that were merged could not be found in the SegmentManager. This is not necessarily a bug, and "
        "can happen after a rollback for instance."));
  }
  for (const SegmentId& id : merged_ids) target->erase(id);
  // Without a merged entry the sources are simply removed.
  if (merged) target->insert_or_assign(merged->segment_id(), std::move(*merged));
  return which;
}

void SegmentManager::clear_all() {
  std::unique_lock lock(mutex_);
  uncommitted_.clear();
  committed_.clear();
}

}  // namespace teralith
