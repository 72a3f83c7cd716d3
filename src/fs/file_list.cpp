/*
 * Lists the regular files below a wiki folder as relative paths with forward slashes, once
 * confine_to_wiki has accepted the folder; a folder that does not exist gives an empty list, not
 * an error.
 */
#include "fs/file_list.hpp"

#include <algorithm>

#include <teralith_common/try.hpp>

#include "base/text_file.hpp"
#include "fs/disk.hpp"
#include "fs/wiki_scope.hpp"

namespace fw::fs {

Result<std::vector<std::string>> list_files_recursive(const std::string& dir) {
  const auto folder = FW_TRY(confine_to_wiki(dir));
  std::vector<std::string> out;
  if (!disk::exists(folder)) return out;
  disk::walk(folder, [&](const disk::WalkEntry& e) {
    // Names that are not valid UTF-8 are left out silently.
    if (e.is_link || e.is_folder || !is_valid_utf8(e.relative)) return;
    if (!disk::is_regular_file(e.path)) return;  // devices, sockets and pipes are not files to sync
    std::string rel = e.relative;
    std::replace(rel.begin(), rel.end(), '\\', '/');
    out.push_back(std::move(rel));
  });
  return out;
}

}  // namespace fw::fs
