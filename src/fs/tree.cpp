#include "fs/tree.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

#include <teralith_common/try.hpp>

#include "base/text_file.hpp"
#include "fs/disk.hpp"
#include "fs/path_text.hpp"
#include "fs/wiki_scope.hpp"

namespace fw::fs {

namespace stdfs = std::filesystem;

namespace {

using FolderId = std::pair<dev_t, ino_t>;

// The sort key: a section is as new as its own page; anything unreadable is as old as the epoch.
disk::Time entry_time(const stdfs::path& path) {
  struct stat own;
  if (::lstat(path.c_str(), &own) == 0 && S_ISDIR(own.st_mode)) {
    const stdfs::path index = path / "index.md";
    if (disk::is_regular_file(index)) return disk::modified_time(index, true).value_or(disk::Time{});
  }
  return disk::modified_time(path, true).value_or(disk::Time{});
}

bool is_link(const stdfs::path& path) {
  struct stat own;
  return ::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
}

// Hidden entries and section pages are not nodes of their own; a link that leads out of the
// wiki is not shown (nor its time read).
bool listed(const stdfs::path& folder, const std::string& name, const stdfs::path& wiki) {
  if (name.starts_with('.') || name == "index.md") return false;
  const stdfs::path path = folder / name;
  return !is_link(path) || leads_inside(path, wiki);
}

std::vector<TreeNode> build_tree(const stdfs::path& folder, const std::string& folder_text, const stdfs::path& wiki,
                                 std::set<FolderId>& ancestors) {
  auto names = disk::list_names(folder);
  if (!names) return {};
  // Leaving entries out before the stable sort gives the order that sorting first would.
  std::vector<std::pair<disk::Time, std::string>> entries;
  entries.reserve(names->size());
  for (auto& n : *names) {
    if (listed(folder, n, wiki)) entries.emplace_back(entry_time(folder / n), std::move(n));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

  std::vector<TreeNode> nodes;
  for (const auto& [time, raw_name] : entries) {
    const stdfs::path path = folder / raw_name;
    TreeNode node;
    node.name = to_lossy_utf8(raw_name);
    node.path = path_text::join(folder_text, node.name);
    struct stat st;
    node.is_dir = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (node.is_dir) {
      if (disk::is_regular_file(path / "index.md")) node.content_path = path_text::join(node.path, "index.md");
      const FolderId id{st.st_dev, st.st_ino};
      if (ancestors.insert(id).second) {
        node.children = build_tree(path, node.path, wiki, ancestors);
        ancestors.erase(id);
      }
    } else {
      node.content_path = node.path;
    }
    nodes.push_back(std::move(node));
  }
  return nodes;
}

}  // namespace

Result<std::vector<TreeNode>> list_tree(const stdfs::path& dir, const std::string& dir_text, const stdfs::path& wiki) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return fail("Directory does not exist: " + dir_text);
  std::set<FolderId> ancestors{{st.st_dev, st.st_ino}};
  return build_tree(dir, dir_text, wiki, ancestors);
}

Result<std::vector<TreeNode>> list_pages(const std::string& dir) {
  const auto wiki = FW_TRY(current_wiki_folder());
  const auto folder = FW_TRY(confine(dir, wiki));
  return list_tree(folder, dir, wiki);
}

}  // namespace fw::fs
