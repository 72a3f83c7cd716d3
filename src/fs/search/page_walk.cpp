#include "fs/search/page_walk.hpp"

#include "base/text_file.hpp"
#include "fs/disk.hpp"
#include "fs/path_text.hpp"
#include "fs/reader.hpp"

namespace fw::fs::search {

bool is_page_name(const std::string& name) {
  return !name.starts_with(".") && path_text::has_md_extension(name);
}

namespace {

bool is_file(const disk::WalkEntry& entry) {
  if (entry.is_regular_file) return true;
  if (!entry.is_link) return false;
  const auto target = disk::meta_at(entry.folder_fd, entry.name.c_str(), true);
  return target && target->is_regular_file;
}

}  // namespace

Result<void> walk_pages(const std::filesystem::path& wiki_dir,
                        const std::function<Result<void>(const PageDocument&)>& visit) {
  Result<void> outcome;
  PageDocument page;
  disk::walk(
      wiki_dir,
      [&](const disk::WalkEntry& entry) {
        if (!outcome || !is_page_name(entry.name) || !is_file(entry)) return;
        page.path = to_lossy_utf8(entry.path.native());
        page.name = reader::display_name_for(page.path);
        page.relative_path = to_lossy_utf8(entry.relative);
        auto text = read_text_file_at(entry.folder_fd, entry.name.c_str());
        page.body = text ? std::move(*text) : std::string();
        outcome = visit(page);
      },
      [&](const disk::WalkEntry&) { return outcome.has_value(); });
  return outcome;
}

}  // namespace fw::fs::search
