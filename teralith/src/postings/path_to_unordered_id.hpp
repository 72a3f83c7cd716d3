#pragma once

// PathToUnorderedId: gives every JSON path met in a segment being built a dense id, in
// order of first appearance. Terms carry that id; when the segment is written the ids are
// renumbered in path order (bytewise, a prefix first), so that a field's terms sort by
// path and then by value.
//
// Thread safety: none; owned by one segment writer.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace teralith {

class PathToUnorderedId {
 public:
  // The path's id, a new one (the number of paths so far) for a path not seen before.
  uint32_t get_or_allocate_unordered_id(std::string_view path) {
    if (auto it = ids_.find(path); it != ids_.end()) return it->second;
    return insert_new_path(path);
  }
  // REQUIRES: the path is not known yet.
  uint32_t insert_new_path(std::string_view path) {
    const auto id = static_cast<uint32_t>(ids_.size());
    ids_.emplace(std::string(path), id);
    return id;
  }
  size_t len() const { return ids_.size(); }

  struct Ordered {
    // ordered id (rank in path order) of each unordered id
    std::vector<uint32_t> unordered_to_ordered;
    // the paths by ordered id
    std::vector<std::string> sorted_paths;
  };
  Ordered ordered() const;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> ids_;
};

}  // namespace teralith
