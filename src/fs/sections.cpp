/*
 * Turns a page into a section folder and back, on disk first and then in the search index.
 * promote_leaf and demote_node check the paths, do the move and report the old and new content
 * paths. promote_to_section and demote_to_leaf hand those two paths to move_index_entry, so the
 * index is touched only after the move has succeeded.
 */
#include "fs/sections.hpp"

#include <cerrno>

#include <teralith_common/try.hpp>

#include "base/text_file.hpp"
#include "fs/disk.hpp"
#include "fs/index_updates.hpp"
#include "fs/pages.hpp"
#include "fs/path_text.hpp"
#include "fs/reader.hpp"
#include "fs/wiki_scope.hpp"

namespace fw::fs {

Result<PromoteResult> promote_leaf(const std::string& page_path) {
  const auto folder = path_text::parent(page_path);
  if (!folder) return fail("invalid leaf path");
  const auto name = path_text::file_name(page_path);
  if (!name) return fail("no file stem");
  // For "notes/a.md" the section is "notes/a" and its text goes to "notes/a/index.md".
  const std::string section = path_text::join(*folder, path_text::split_extension(*name).stem);
  const std::string index = path_text::join(section, "index.md");

  const auto wiki = FW_TRY(current_wiki_folder());
  // Disk work uses the confined paths, while messages and the result keep the caller's text.
  const auto page = FW_TRY(confine(page_path, wiki));
  const auto section_disk = FW_TRY(confine(section, wiki));

  if (disk::exists(section_disk)) return fail("target already exists: " + section);
  // The folder has to exist before the page can be renamed into it.
  FW_TRY(disk::create_folder_all(section_disk));
  FW_TRY(disk::rename_no_replace(page, section_disk / "index.md"));
  return PromoteResult{page_path, index, section};
}

Result<DemoteResult> demote_node(const std::string& node_dir) {
  const auto wiki = FW_TRY(current_wiki_folder());
  const auto folder = FW_TRY(confine(node_dir, wiki));
  const std::string index = path_text::join(node_dir, "index.md");
  if (!disk::is_regular_file(folder / "index.md")) return fail("no index.md in " + node_dir);

  auto listing = FW_TRY(disk::OpenFolder::open(folder));
  // Checked before anything moves, because the whole folder is removed at the end: a subfolder or
  // second page stops the demotion here.
  for (const auto& e : listing.entries()) {
    if (e.name != "index.md" && !e.name.starts_with('.')) return fail("directory has other children; cannot demote");
  }

  const auto up = path_text::parent(node_dir);
  const auto name = path_text::file_name(node_dir);
  if (!up || !name) return fail("invalid node dir");
  // The extension is appended, not swapped: "notes/v1.2" becomes "notes/v1.2.md".
  const std::string page_path = path_text::join(*up, *name + ".md");
  const auto page = FW_TRY(confine(page_path, wiki));

  if (disk::exists(page)) return fail("target already exists: " + page_path);
  // The rename itself refuses an existing target, so a file that appeared after the check above is
  // kept and reported with the same message.
  if (auto moved = disk::rename_no_replace(folder / "index.md", page); !moved) {
    if (moved.error().os_code == EEXIST) return fail("target already exists: " + page_path);
    return std::unexpected(moved.error());
  }
  // Only hidden entries (".DS_Store" and the like) are left; a folder that cannot be removed
  // stays behind without harm.
  (void)disk::remove_tree(folder);
  return DemoteResult{index, page_path};
}

namespace {

// The moved page's index entry follows it; the old one goes.
void move_index_entry(const std::string& old_path, const std::string& new_path) {
  (void)index_updates().remove_from_index(old_path);
  auto page = confine_to_wiki(new_path);
  if (!page) return;
  auto text = read_text_file(*page);
  if (!text) return;
  // The title comes from the new path, since a move changes the file name.
  const std::string title = reader::display_name_for(new_path);
  (void)index_updates().upsert_page(kNoIndexToOpen, new_path, title, title, *text);
}

}  // namespace

Result<PromoteResult> promote_to_section(const std::string& path) {
  auto r = FW_TRY(promote_leaf(path));
  move_index_entry(r.old_content_path, r.new_content_path);
  return r;
}

Result<DemoteResult> demote_to_leaf(const std::string& node_dir) {
  auto r = FW_TRY(demote_node(node_dir));
  move_index_entry(r.old_content_path, r.new_content_path);
  return r;
}

}  // namespace fw::fs
