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

// One entry of a folder that is shown, with what its metadata calls told: each entry is
// looked at once, and its time both sorts it and needs no second look when its node is built.
struct Shown {
  std::string raw_name;
  disk::Time time;                 // the sort key; the epoch when it cannot be read
  std::optional<disk::Meta> meta;  // links followed; none when unreadable
  bool has_page = false;           // a folder with a regular file "index.md" (links followed)
};

// The folder's own page, links followed; none when it is missing or not a regular file.
std::optional<disk::Time> section_page_time(const disk::OpenFolder& folder, const std::string& name) {
  const auto page = disk::meta_at(folder.fd(), (name + "/index.md").c_str(), true);
  if (!page || !page->is_regular_file) return std::nullopt;
  return page->modified;
}

// Hidden entries and section pages are not nodes of their own; a link that leads out of the
// wiki is not shown (nor its time read). A section is as new as its own page. The listing
// gave the entry's own type, so one metadata call tells the rest: a link's target's, any
// other entry's own (one that has become a link since the listing is left out, as its
// target was not checked).
std::optional<Shown> shown(const disk::OpenFolder& folder, const stdfs::path& folder_path, disk::ListedEntry entry,
                           const stdfs::path& wiki) {
  if (entry.name.starts_with('.') || entry.name == "index.md") return std::nullopt;
  const bool link = entry.type == disk::EntryType::Link;
  if (link && !leads_inside(folder_path / entry.name, wiki)) return std::nullopt;
  const auto meta = disk::meta_at(folder.fd(), entry.name.c_str(), link);
  if (meta && meta->is_link) return std::nullopt;
  Shown s;
  if (meta) {
    s.meta = *meta;
    s.time = meta->modified;
    if (meta->is_folder) {
      const auto page = section_page_time(folder, entry.name);
      s.has_page = page.has_value();
      // Only a folder of its own takes its page's time; a link to one keeps the folder's.
      if (page && !link) s.time = *page;
    }
  }
  s.raw_name = std::move(entry.name);
  return s;
}

std::vector<TreeNode> build_tree(disk::OpenFolder& folder, const stdfs::path& folder_path,
                                 const std::string& folder_text, const stdfs::path& wiki,
                                 std::set<FolderId>& ancestors) {
  // Leaving entries out before the stable sort gives the order that sorting first would.
  std::vector<Shown> entries;
  for (auto& e : folder.entries()) {
    if (auto s = shown(folder, folder_path, std::move(e), wiki)) entries.push_back(std::move(*s));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Shown& a, const Shown& b) { return a.time > b.time; });

  std::vector<TreeNode> nodes;
  nodes.reserve(entries.size());
  for (const auto& e : entries) {
    TreeNode node;
    node.name = to_lossy_utf8(e.raw_name);
    node.path = path_text::join(folder_text, node.name);
    node.is_dir = e.meta && e.meta->is_folder;
    if (node.is_dir) {
      if (e.has_page) node.content_path = path_text::join(node.path, "index.md");
      const FolderId id{e.meta->device, e.meta->inode};
      if (ancestors.insert(id).second) {
        if (auto child = folder.open_child(e.raw_name, true)) {
          node.children = build_tree(*child, folder_path / e.raw_name, node.path, wiki, ancestors);
        }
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
  auto folder = disk::OpenFolder::open(dir);
  if (!folder) return std::vector<TreeNode>{};  // a plain file, or a folder that cannot be listed
  return build_tree(*folder, dir, dir_text, wiki, ancestors);
}

Result<std::vector<TreeNode>> list_pages(const std::string& dir) {
  const auto wiki = FW_TRY(current_wiki_folder());
  const auto folder = FW_TRY(confine(dir, wiki));
  return list_tree(folder, dir, wiki);
}

}  // namespace fw::fs
