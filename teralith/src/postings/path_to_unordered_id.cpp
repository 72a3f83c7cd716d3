/*
 * Sorts the collected paths and returns the old-to-new id table with the paths in rank order.
 */
#include "postings/path_to_unordered_id.hpp"

#include <algorithm>
#include <utility>

namespace teralith {

PathToUnorderedId::Ordered PathToUnorderedId::ordered() const {
  std::vector<std::pair<std::string_view, uint32_t>> by_path(ids_.begin(), ids_.end());
  // std::string_view compares bytes as unsigned chars, a prefix first.
  std::ranges::sort(by_path, {}, &std::pair<std::string_view, uint32_t>::first);
  Ordered out;
  out.unordered_to_ordered.resize(by_path.size());
  out.sorted_paths.reserve(by_path.size());
  for (uint32_t rank = 0; rank < by_path.size(); ++rank) {
    // Ids are dense from 0, so each slot is written once: paths b, then a, give {1, 0}.
    out.unordered_to_ordered[by_path[rank].second] = rank;
    out.sorted_paths.emplace_back(by_path[rank].first);
  }
  return out;
}

}  // namespace teralith
