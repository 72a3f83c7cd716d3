// The page tree of the tree panel: every entry of a folder, newest first, at every depth.
//
// Thread safety: no state; reads the disk afresh on every call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace fw::fs {

struct TreeNode {
  std::string name;                         // the entry's own name (a page keeps its ".md")
  std::string path;                         // the listed folder's path text, "/", the name
  bool is_dir = false;                      // a link to a folder counts as a folder
  std::optional<std::string> content_path;  // folder: its "index.md" when a regular file; file: itself
  std::vector<TreeNode> children;           // folders only
};

// The listing of `dir` (`dir_text` is how the caller named it): entries sorted by entry
// time, newest first (a folder with a regular "index.md" takes that file's time), stable;
// names beginning with "." and files named "index.md" left out. A folder reached again
// through a link to one of its own ancestors is listed without children, so the tree ends;
// a link that leads outside `wiki` (resolved) is left out. Fails only with
// "Directory does not exist: {dir_text}".
Result<std::vector<TreeNode>> list_tree(const std::filesystem::path& dir, const std::string& dir_text,
                                        const std::filesystem::path& wiki);

// list_tree of `dir`, which must lie inside the wiki folder that the settings name.
Result<std::vector<TreeNode>> list_pages(const std::string& dir);

}  // namespace fw::fs
