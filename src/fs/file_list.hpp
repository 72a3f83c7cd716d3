// The plain list of every file below a folder, for the cloud sync's attachment scan.
//
// Thread safety: no state; reads the disk afresh on every call.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"

namespace fw::fs {

// Every regular file below `dir` (links neither kept nor entered), relative to it with "/"
// between components, in walk order; names that are not UTF-8 are left out. A missing
// folder gives none. `dir` must lie inside the wiki folder that the settings name.
Result<std::vector<std::string>> list_files_recursive(const std::string& dir);

}  // namespace fw::fs
