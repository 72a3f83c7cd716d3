// MergePolicy: decides which segments of one register (committed or uncommitted) should
// be merged together. The segment updater asks it after every added segment, commit and
// finished merge, offering only the segments that no running merge holds, and starts one
// merge per candidate it returns.
//
// LogMergePolicy groups segments into levels of similar size on a logarithmic scale (by
// alive documents, small segments counted as `min_layer_size`) and proposes every level
// that holds `min_num_segments` segments, or in which some segment has more than
// `del_docs_ratio_before_merge` of its documents deleted. Segments with more alive
// documents than `max_docs_before_merge` are left alone. NoMergePolicy never proposes
// anything.
//
// Thread safety: policies hold no mutable state; any thread may call them at once.

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "teralith/index/segment_id.hpp"
#include "teralith/index/segment_meta.hpp"

namespace teralith {

// Segments to merge into one, in the order the policy gives them.
struct MergeCandidate {
  std::vector<SegmentId> segment_ids;
  friend bool operator==(const MergeCandidate&, const MergeCandidate&) = default;
};

class MergePolicy {
 public:
  virtual ~MergePolicy() = default;
  // The policy's debug form.
  virtual std::string debug() const = 0;
  // Never fails; empty means no merge. The input order only breaks ties.
  virtual std::vector<MergeCandidate> compute_merge_candidates(std::span<const SegmentMeta> segments) const = 0;
};

class LogMergePolicy final : public MergePolicy {
 public:
  // The values the segment updater installs.
  static constexpr size_t kDefaultMinNumSegments = 8;
  static constexpr size_t kDefaultMaxDocsBeforeMerge = 10'000'000;
  static constexpr uint32_t kDefaultMinLayerSize = 10'000;
  static constexpr double kDefaultLevelLogSize = 0.75;
  static constexpr float kDefaultDelDocsRatioBeforeMerge = 1.0F;

  size_t min_num_segments = kDefaultMinNumSegments;
  size_t max_docs_before_merge = kDefaultMaxDocsBeforeMerge;
  uint32_t min_layer_size = kDefaultMinLayerSize;
  double level_log_size = kDefaultLevelLogSize;
  float del_docs_ratio_before_merge = kDefaultDelDocsRatioBeforeMerge;

  // "LogMergePolicy { min_num_segments: 8, max_docs_before_merge: 10000000, ... }".
  std::string debug() const override;
  std::vector<MergeCandidate> compute_merge_candidates(std::span<const SegmentMeta> segments) const override;
};

class NoMergePolicy final : public MergePolicy {
 public:
  std::string debug() const override { return "NoMergePolicy"; }
  std::vector<MergeCandidate> compute_merge_candidates(std::span<const SegmentMeta>) const override { return {}; }
};

}  // namespace teralith
