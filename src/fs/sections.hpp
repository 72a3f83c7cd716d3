// Sections: a page becomes a folder of the same name holding the text as "index.md"
// (promote), and a section holding nothing but its text becomes a page again (demote).
// Result paths are built from the path text the caller gave.
//
// Thread safety: no state; concurrent changes to the same folder are not coordinated.
#pragma once

#include <string>

#include "base/error.hpp"

namespace fw::fs {

struct PromoteResult {
  std::string old_content_path;  // the page file before
  std::string new_content_path;  // the section's "index.md" now
  std::string node_dir;          // the new section folder
};

struct DemoteResult {
  std::string old_content_path;  // the section's "index.md" before
  std::string new_content_path;  // the page file "<folder name>.md" beside where the folder was
};

// Fails with "invalid leaf path", "no file stem", "target already exists: {folder}" or the
// operating system's message; a failed rename leaves the new, empty folder behind.
Result<PromoteResult> promote_leaf(const std::string& page_path);

// Fails with "no index.md in {folder}", "directory has other children; cannot demote",
// "invalid node dir", "target already exists: {page}" or the operating system's message.
// Hidden entries left in the folder are removed with it.
Result<DemoteResult> demote_node(const std::string& node_dir);

// promote_leaf or demote_node, then the moved page's index entry follows it (the index's
// failures are ignored).
Result<PromoteResult> promote_to_section(const std::string& path);
Result<DemoteResult> demote_to_leaf(const std::string& node_dir);

}  // namespace fw::fs
