// The wiki's statistics for the home view, computed in one walk.
//
// Thread safety: no state; reads every page's full text on each call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace fw::fs {

struct RecentPage {
  std::string title;
  std::string path;
  uint64_t modified_at = 0;
};

struct WikiStats {
  uint64_t doc_count = 0;
  uint64_t folder_count = 0;
  uint64_t total_chars = 0;         // characters of the pages that are not white space
  uint64_t first_created_at = 0;    // smallest non-zero creation time; 0 when none
  uint64_t last_modified_at = 0;
  std::vector<RecentPage> recent;   // newest first, at most 5
};

// Counts every entry below the wiki folder none of whose components is "_resources" or
// begins with ".": folders (links followed) as folders, other entries named "*.md" as pages;
// links that lead outside `wiki` (resolved) are neither counted nor read. Fails only with
// "Directory does not exist: {dir_text}".
Result<WikiStats> compute_wiki_stats(const std::filesystem::path& dir, const std::string& dir_text,
                                     const std::filesystem::path& wiki);

// compute_wiki_stats of `dir`, which must lie inside the wiki folder that the settings name.
Result<WikiStats> wiki_stats(const std::string& dir);

// The number of Unicode scalar values in `text` without the White_Space property.
// REQUIRES: `text` is valid UTF-8.
uint64_t count_non_white_space(std::string_view text);

}  // namespace fw::fs
