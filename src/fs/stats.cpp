#include "fs/stats.hpp"

#include <algorithm>

#include <teralith_common/try.hpp>

#include "base/text_file.hpp"
#include "base/unicode_text.hpp"
#include "fs/disk.hpp"
#include "fs/page_meta.hpp"
#include "fs/path_text.hpp"
#include "fs/wiki_scope.hpp"

namespace fw::fs {

namespace {

// Attachments and hidden folders (index, snapshots, sync database) are not part of the wiki's text.
bool left_out(std::string_view relative) {
  size_t i = 0;
  for (;;) {
    const size_t j = relative.find('/', i);
    const std::string_view part = relative.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    if (part == "_resources" || part.starts_with('.')) return true;
    if (j == std::string_view::npos) return false;
    i = j + 1;
  }
}

}  // namespace

uint64_t count_non_white_space(std::string_view text) {
  uint64_t count = 0;
  for (size_t i = 0; i < text.size();) {
    if (!unicode::is_white_space(unicode::next_code_point(text, i))) ++count;
  }
  return count;
}

Result<WikiStats> compute_wiki_stats(const std::filesystem::path& dir, const std::string& dir_text,
                                     const std::filesystem::path& wiki) {
  if (!disk::exists(dir)) return fail("Directory does not exist: " + dir_text);
  WikiStats s;
  std::vector<RecentPage> recent;
  disk::walk(dir, [&](const disk::WalkEntry& e) {
    if (left_out(e.relative) || (e.is_link && !leads_inside(e.path, wiki))) return;
    if (disk::is_folder(e.path)) {
      ++s.folder_count;
      return;
    }
    if (!e.name.ends_with(".md")) return;
    ++s.doc_count;
    if (auto text = read_text_file(e.path)) s.total_chars += count_non_white_space(*text);
    auto meta = page_meta(e.path, path_text::join(dir_text, to_lossy_utf8(e.relative)), dir_text);
    if (!meta) return;
    s.last_modified_at = std::max(s.last_modified_at, meta->modified_at);
    if (meta->created_at != 0 && (s.first_created_at == 0 || meta->created_at < s.first_created_at)) {
      s.first_created_at = meta->created_at;
    }
    recent.push_back({meta->name, meta->path, meta->modified_at});
  });
  std::stable_sort(recent.begin(), recent.end(),
                   [](const RecentPage& a, const RecentPage& b) { return a.modified_at > b.modified_at; });
  if (recent.size() > 5) recent.resize(5);
  s.recent = std::move(recent);
  return s;
}

Result<WikiStats> wiki_stats(const std::string& dir) {
  const auto wiki = FW_TRY(current_wiki_folder());
  const auto folder = FW_TRY(confine(dir, wiki));
  return compute_wiki_stats(folder, dir, wiki);
}

}  // namespace fw::fs
