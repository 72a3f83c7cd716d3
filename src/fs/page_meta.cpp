/*
 * Builds page metadata from two forms of each path: the filesystem path reads the disk, while the
 * caller's text fills the name and path fields. The two commands at the end first confine the
 * caller's paths to the current wiki folder, then hand over to the functions that do the work.
 */
#include "fs/page_meta.hpp"

#include <teralith_common/try.hpp>

#include "base/text_file.hpp"
#include "fs/disk.hpp"
#include "fs/path_text.hpp"
#include "fs/reader.hpp"
#include "fs/wiki_scope.hpp"

namespace fw::fs {

namespace stdfs = std::filesystem;

Result<PageMeta> page_meta(const stdfs::path& page, const std::string& page_text, const std::string& wiki_text) {
  const auto times = FW_TRY(disk::page_times(page));
  PageMeta m;
  m.name = reader::display_name_for(page_text);
  m.path = page_text;
  m.relative_path = path_text::relative_to(page_text, wiki_text).value_or(page_text);
  m.created_at = disk::unix_seconds(times.created);
  m.modified_at = disk::unix_seconds(times.modified);
  return m;
}

Result<std::vector<PageMeta>> list_page_metas(const stdfs::path& dir, const std::string& dir_text,
                                              const stdfs::path& wiki) {
  if (!disk::exists(dir)) return fail("Directory does not exist: " + dir_text);
  std::vector<PageMeta> out;
  disk::walk(dir, [&](const disk::WalkEntry& e) {
    if (e.name.starts_with('.') || !e.name.ends_with(".md")) return;
    // A link is tested for where it leads before its target is judged, so a link that leaves the
    // wiki is dropped even when it names a regular file.
    if ((e.is_link && !leads_inside(e.path, wiki)) || !disk::is_regular_file(e.path)) return;
    // With dir_text "/w", an entry "a/b.md" gets the path "/w/a/b.md" and the relative path
    // "a/b.md".
    auto m = page_meta(e.path, path_text::join(dir_text, to_lossy_utf8(e.relative)), dir_text);
    // A page whose times cannot be read, such as one deleted during the walk, is skipped and the
    // rest of the list stands.
    if (m) out.push_back(std::move(*m));
  });
  return out;
}

Result<std::vector<PageMeta>> list_all_pages(const std::string& dir) {
  const auto wiki = FW_TRY(current_wiki_folder());
  const auto folder = FW_TRY(confine(dir, wiki));
  return list_page_metas(folder, dir, wiki);
}

Result<PageMeta> get_page_meta(const std::string& path, const std::string& wiki_dir) {
  const auto wiki = FW_TRY(current_wiki_folder());
  const auto page = FW_TRY(confine(path, wiki));
  // Called only for its check: the relative path is worked out from the caller's texts, so the
  // resolved folder is dropped.
  FW_TRY(confine(wiki_dir, wiki));
  return page_meta(page, path, wiki_dir);
}

}  // namespace fw::fs
