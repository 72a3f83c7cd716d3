#include "teralith/indexer/merge_policy.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace teralith {

namespace {

// The shortest text that reads back as the same value, with at least one decimal. Named
// apart from the queries' float_debug, which writes no decimal for a whole number and
// would win the overload wherever both are seen.
template <class F>
std::string float_with_decimal(F value) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string text(buf, ec == std::errc() ? end : buf);
  if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

float deleted_ratio(const SegmentMeta& meta) {
  if (meta.max_doc() == 0) return 0.0F;
  return static_cast<float>(meta.num_deleted_docs()) / static_cast<float>(meta.max_doc());
}

}  // namespace

std::string LogMergePolicy::debug() const {
  return "LogMergePolicy { min_num_segments: " + std::to_string(min_num_segments) +
         ", max_docs_before_merge: " + std::to_string(max_docs_before_merge) +
         ", min_layer_size: " + std::to_string(min_layer_size) +
         ", level_log_size: " + float_with_decimal(level_log_size) +
         ", del_docs_ratio_before_merge: " + float_with_decimal(del_docs_ratio_before_merge) + " }";
}

std::vector<MergeCandidate> LogMergePolicy::compute_merge_candidates(std::span<const SegmentMeta> segments) const {
  std::vector<const SegmentMeta*> kept;
  kept.reserve(segments.size());
  for (const SegmentMeta& meta : segments) {
    if (meta.num_docs() <= max_docs_before_merge) kept.push_back(&meta);
  }
  // Sizes by max_doc (deleted documents included), levels below by alive documents: a
  // segment with many deletes sorts early but may open a low level.
  std::ranges::stable_sort(kept, [](const SegmentMeta* a, const SegmentMeta* b) { return a->max_doc() > b->max_doc(); });

  std::vector<MergeCandidate> candidates;
  double level = std::numeric_limits<double>::max();
  bool level_has_deletes = false;
  std::vector<SegmentId> ids;
  const auto close_level = [&] {
    if (ids.size() >= min_num_segments || level_has_deletes) candidates.push_back(MergeCandidate{std::move(ids)});
    ids.clear();
    level_has_deletes = false;
  };
  for (const SegmentMeta* meta : kept) {
    const double size = std::log2(static_cast<double>(std::max(meta->num_docs(), min_layer_size)));
    if (size < level - level_log_size) {
      if (!ids.empty()) close_level();
      level = size;
    }
    ids.push_back(meta->id());
    if (deleted_ratio(*meta) > del_docs_ratio_before_merge) level_has_deletes = true;
  }
  if (!ids.empty()) close_level();
  return candidates;
}

}  // namespace teralith
