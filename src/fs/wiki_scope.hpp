// Which paths the page may touch: those inside the wiki folder that the settings name.
//
// A path is inside when, after resolving the symbolic links of the part of it that exists,
// its components begin with all the components of the resolved wiki folder. The last
// component itself is kept as given (a link in the wiki stays a link to rename or delete),
// but what it points to must lie inside too.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.hpp"

namespace fw::fs {

// The wiki folder from the settings file, resolved. Fails when none is set.
Result<std::filesystem::path> current_wiki_folder();

// The path to operate on (its folder resolved, its last component kept), or an error that
// names the path when it lies outside `wiki`. `wiki` must be resolved (current_wiki_folder).
Result<std::filesystem::path> confine(const std::string& path, const std::filesystem::path& wiki);

// confine() for an entry inside the wiki: the wiki folder itself is refused as well, since
// it is not inside itself (deleting it would take the whole wiki, snapshots and index too).
Result<std::filesystem::path> confine_entry(const std::string& path, const std::filesystem::path& wiki);

// confine() against the current wiki folder.
Result<std::filesystem::path> confine_to_wiki(const std::string& path);

// Whether the entry at `path`, with every link on the way resolved (a dangling link as far
// as it leads), lies inside `wiki`. Listings use it so that a link never shows or reads
// anything outside the wiki. `wiki` must be resolved.
bool leads_inside(const std::filesystem::path& path, const std::filesystem::path& wiki);

// True when `path`'s components begin with all of `folder`'s. Both must be lexically normal.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace fw::fs
