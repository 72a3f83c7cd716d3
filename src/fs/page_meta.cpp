#include "fs/page_meta.hpp"

#include <fcntl.h>

#include <teralith_common/try.hpp>

#include "base/text_file.hpp"
#include "fs/disk.hpp"
#include "fs/path_text.hpp"
#include "fs/reader.hpp"
#include "fs/wiki_scope.hpp"

namespace fw::fs {

namespace stdfs = std::filesystem;

namespace {

PageMeta page_meta_from(const disk::Meta& meta, std::string page_text, std::string relative_path) {
  PageMeta m;
  m.name = reader::display_name_for(page_text);
  m.path = std::move(page_text);
  m.relative_path = std::move(relative_path);
  m.created_at = disk::unix_seconds(meta.created);
  m.modified_at = disk::unix_seconds(meta.modified);
  return m;
}

}  // namespace

Result<PageMeta> page_meta(const stdfs::path& page, const std::string& page_text, const std::string& wiki_text) {
  const auto meta = FW_TRY(disk::meta_at(AT_FDCWD, page.c_str(), true));
  return page_meta_from(meta, page_text, path_text::relative_to(page_text, wiki_text).value_or(page_text));
}

Result<std::vector<PageMeta>> list_page_metas(const stdfs::path& dir, const std::string& dir_text,
                                              const stdfs::path& wiki) {
  if (!disk::exists(dir)) return fail("Directory does not exist: " + dir_text);
  std::vector<PageMeta> out;
  disk::walk(dir, [&](const disk::WalkEntry& e) {
    if (e.is_folder || e.name.starts_with('.') || !e.name.ends_with(".md")) return;
    if (e.is_link && !leads_inside(e.path, wiki)) return;
    // One call gives both what the entry is and its times; a link is looked at through.
    const auto meta = disk::meta_at(e.folder_fd, e.name.c_str(), true);
    if (!meta || !meta->is_regular_file) return;
    // The walk's own relative path is the page's path relative to `dir_text`, by whole
    // components: no need to split both texts again for each page.
    std::string relative = to_lossy_utf8(e.relative);
    std::string page_text = path_text::join(dir_text, relative);
    out.push_back(page_meta_from(*meta, std::move(page_text), std::move(relative)));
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
  FW_TRY(confine(wiki_dir, wiki));
  return page_meta(page, path, wiki_dir);
}

}  // namespace fw::fs
