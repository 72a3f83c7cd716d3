#include "fs/page_meta.hpp"

#include "base/text_file.hpp"
#include "fs/disk.hpp"
#include "fs/file_commands.hpp"
#include "fs/path_text.hpp"
#include "fs/reader.hpp"
#include "fs/wiki_scope.hpp"

namespace fw::fs {

namespace stdfs = std::filesystem;

strict_json::Value to_json(const PageMeta& m) {
  Json o = Json::object();
  o.set("name", Json(m.name));
  o.set("path", Json(m.path));
  o.set("relative_path", Json(m.relative_path));
  o.set("created_at", Json::uint(m.created_at));
  o.set("modified_at", Json::uint(m.modified_at));
  return o;
}

Result<PageMeta> page_meta(const stdfs::path& page, const std::string& page_text, const std::string& wiki_text) {
  auto times = disk::page_times(page);
  if (!times) return std::unexpected(times.error());
  PageMeta m;
  m.name = reader::display_name_for(page_text);
  m.path = page_text;
  m.relative_path = path_text::relative_to(page_text, wiki_text).value_or(page_text);
  m.created_at = disk::unix_seconds(times->created);
  m.modified_at = disk::unix_seconds(times->modified);
  return m;
}

Result<std::vector<PageMeta>> list_page_metas(const stdfs::path& dir, const std::string& dir_text,
                                              const stdfs::path& wiki) {
  if (!disk::exists(dir)) return fail("Directory does not exist: " + dir_text);
  std::vector<PageMeta> out;
  disk::walk(dir, [&](const disk::WalkEntry& e) {
    if (e.name.starts_with('.') || !e.name.ends_with(".md")) return;
    if ((e.is_link && !leads_inside(e.path, wiki)) || !disk::is_regular_file(e.path)) return;
    auto m = page_meta(e.path, path_text::join(dir_text, to_lossy_utf8(e.relative)), dir_text);
    if (m) out.push_back(std::move(*m));
  });
  return out;
}

Result<Json> list_all_pages(const std::string& dir) {
  auto wiki = current_wiki_folder();
  if (!wiki) return std::unexpected(wiki.error());
  auto folder = confine(dir, *wiki);
  if (!folder) return std::unexpected(folder.error());
  auto metas = list_page_metas(*folder, dir, *wiki);
  if (!metas) return std::unexpected(metas.error());
  Json out = Json::array();
  for (const auto& m : *metas) out.push(to_json(m));
  return out;
}

Result<Json> get_page_meta(const std::string& path, const std::string& wiki_dir) {
  auto page = confine_to_wiki(path);
  if (!page) return std::unexpected(page.error());
  auto wiki = confine_to_wiki(wiki_dir);
  if (!wiki) return std::unexpected(wiki.error());
  auto m = page_meta(*page, path, wiki_dir);
  if (!m) return std::unexpected(m.error());
  return to_json(*m);
}

}  // namespace fw::fs
