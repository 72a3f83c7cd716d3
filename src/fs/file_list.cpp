// The plain list of every file below a folder, for the cloud sync's attachment scan.
#include <algorithm>
#include <string>

#include "base/text_file.hpp"
#include "fs/disk.hpp"
#include "fs/file_commands.hpp"
#include "fs/wiki_scope.hpp"

namespace fw::fs {

Result<Json> list_files_recursive(const std::string& dir) {
  auto folder = confine_to_wiki(dir);
  if (!folder) return std::unexpected(folder.error());
  Json out = Json::array();
  if (!disk::exists(*folder)) return out;
  disk::walk(*folder, [&](const disk::WalkEntry& e) {
    if (e.is_link || e.is_folder || !is_valid_utf8(e.relative)) return;
    if (!disk::is_regular_file(e.path)) return;  // devices, sockets and pipes are not files to sync
    std::string rel = e.relative;
    std::replace(rel.begin(), rel.end(), '\\', '/');
    out.push(Json(std::move(rel)));
  });
  return out;
}

}  // namespace fw::fs
