#include "fs/search/page_walk.hpp"

#include "base/text_file.hpp"
#include "fs/disk.hpp"
#include "fs/path_text.hpp"
#include "fs/reader.hpp"

namespace fw::fs::search {

bool is_page_name(const std::string& name) {
  if (name.starts_with(".")) return false;
  // A name of one component that does not start with "." has the extension "md" exactly
  // when it ends in ".md"; a walk meets thousands of names.
  if (name.find('/') == std::string::npos) return name.ends_with(".md");
  return path_text::has_md_extension(name);
}

namespace {

bool is_file(const disk::WalkEntry& entry) {
  if (entry.is_regular_file) return true;
  if (!entry.is_link) return false;
  const auto target = disk::meta_at(entry.folder_fd, entry.name.c_str(), true);
  return target && target->is_regular_file;
}

// The page's title, as reader::display_name_for gives it for the page's path, whose last
// component is the page's own name: that name without ".md", or for "index.md" the name of
// its folder.
void set_title(PageDocument& page) {
  const std::string_view name = std::string_view(page.path).substr(page.path.rfind('/') + 1);
  if (name == "index.md") {
    page.name = reader::display_name_for(page.path);
  } else {
    page.name.assign(name.substr(0, name.size() - 3));
  }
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
        set_title(page);
        page.relative_path = to_lossy_utf8(entry.relative);
        auto text = read_text_file_at(entry.folder_fd, entry.name.c_str());
        page.body = text ? std::move(*text) : std::string();
        outcome = visit(page);
      },
      [&](const disk::WalkEntry&) { return outcome.has_value(); });
  return outcome;
}

}  // namespace fw::fs::search
