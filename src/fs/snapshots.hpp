// Snapshots: copies of chosen wiki files under ".ferrowood-backup/<label>/", each at its
// own path relative to the wiki, made before the web interface rewrites many files.
//
// Thread safety: no state; concurrent snapshots under one label are not coordinated.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"

namespace fw::fs {

// Copies each regular file `wiki_dir`/R of `rel_paths` (content and permission bits) to the
// snapshot folder `wiki_dir`/.ferrowood-backup/`label`/R and gives that folder's path; paths
// that are missing or not regular files are skipped. The label must be a plain name and each
// path a plain relative path, all checked before anything is copied ("Invalid snapshot
// label: …", "Invalid snapshot path: …"); the first failed copy ends the call with the
// operating system's message, keeping the copies made before it.
Result<std::string> snapshot_paths(const std::string& wiki_dir, const std::vector<std::string>& rel_paths,
                                   const std::string& label);

}  // namespace fw::fs
