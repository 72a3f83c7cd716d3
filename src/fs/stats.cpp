#include "fs/stats.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <teralith_common/try.hpp>
#include <utf8/utf8.hpp>

#include "base/text_file.hpp"
#include "base/unicode_text.hpp"
#include "fs/disk.hpp"
#include "fs/path_text.hpp"
#include "fs/reader.hpp"
#include "fs/wiki_scope.hpp"

namespace fw::fs {

namespace {

constexpr size_t kRecentPages = 5;

// Attachments and hidden folders (index, snapshots, sync database) are not part of the
// wiki's text. The walk does not enter such a folder, so an entry's own name is the only
// component left to look at.
bool left_out(std::string_view name) { return name == "_resources" || name.starts_with('.'); }

bool is_ascii_white_space(unsigned char b) { return b == ' ' || (b >= '\t' && b <= '\r'); }

// What the walk gathers.
struct Tally {
  WikiStats stats;
  std::vector<RecentPage> recent;  // the newest pages so far, newest first, at most kRecentPages
  std::string buffer;              // one read buffer for every page
};

// Keeps the page when it is among the newest so far. A page as new as one already kept goes
// after it, as a stable sort of all pages in walk order would place it.
void keep_if_recent(std::vector<RecentPage>& recent, uint64_t modified_at, const std::string& page_text) {
  const auto at = std::upper_bound(recent.begin(), recent.end(), modified_at,
                                   [](uint64_t t, const RecentPage& r) { return t > r.modified_at; });
  if (at == recent.end() && recent.size() >= kRecentPages) return;
  recent.insert(at, RecentPage{reader::display_name_for(page_text), page_text, modified_at});
  if (recent.size() > kRecentPages) recent.pop_back();
}

void add_times(Tally& t, const disk::Meta& meta, const std::string& page_text) {
  const uint64_t created = disk::unix_seconds(meta.created);
  const uint64_t modified = disk::unix_seconds(meta.modified);
  WikiStats& s = t.stats;
  s.last_modified_at = std::max(s.last_modified_at, modified);
  if (created != 0 && (s.first_created_at == 0 || created < s.first_created_at)) s.first_created_at = created;
  keep_if_recent(t.recent, modified, page_text);
}

std::optional<disk::Meta> found(Result<disk::Meta> meta) {
  return meta ? std::optional<disk::Meta>(std::move(*meta)) : std::nullopt;
}

// A page counts whether or not it can be read; its characters count when it is UTF-8 text,
// its times when its metadata can be read. `meta` is what is known already (of a link).
void add_page(Tally& t, const disk::WalkEntry& e, const std::string& dir_text, std::optional<disk::Meta> meta) {
  ++t.stats.doc_count;
  // Not blocking keeps a pipe named like a page from holding the walk until someone writes.
  const int fd = ::openat(e.folder_fd, e.name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (!meta) meta = found(fd >= 0 ? disk::meta_of(fd) : disk::meta_at(e.folder_fd, e.name.c_str(), true));
  if (fd >= 0) {
    if (const auto bytes = disk::read_to_end(fd, t.buffer)) {
      if (const auto chars = count_non_white_space(*bytes)) t.stats.total_chars += *chars;
    }
    ::close(fd);
  }
  if (meta) add_times(t, *meta, path_text::join(dir_text, to_lossy_utf8(e.relative)));
}

}  // namespace

std::optional<uint64_t> count_non_white_space(std::string_view text) {
  uint64_t count = 0;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {  // most of a page is ASCII: no decoding for it
      count += is_ascii_white_space(b) ? 0 : 1;
      ++i;
      continue;
    }
    const utf8::Decoded d = utf8::decode(text, i);
    if (d.code_point == utf8::kInvalid) return std::nullopt;
    if (!unicode::is_white_space(d.code_point)) ++count;
    i += d.length;
  }
  return count;
}

Result<WikiStats> compute_wiki_stats(const std::filesystem::path& dir, const std::string& dir_text,
                                     const std::filesystem::path& wiki) {
  if (!disk::exists(dir)) return fail("Directory does not exist: " + dir_text);
  Tally t;
  auto counted = [&](const disk::WalkEntry& e) {
    return !left_out(e.name) && (!e.is_link || leads_inside(e.path, wiki));
  };
  auto visit = [&](const disk::WalkEntry& e) {
    if (!counted(e)) return;
    // The listing gave the entry's own type: only a link needs its target's metadata, which
    // then also gives a linked page's times.
    const auto target = e.is_link ? found(disk::meta_at(e.folder_fd, e.name.c_str(), true)) : std::nullopt;
    if (e.is_folder || (target && target->is_folder)) {
      ++t.stats.folder_count;
    } else if (e.name.ends_with(".md")) {
      add_page(t, e, dir_text, target);
    }
  };
  // Nothing below a folder that is left out is counted, so the walk need not go there.
  disk::walk(dir, visit, [&](const disk::WalkEntry& e) { return !left_out(e.name); });
  t.stats.recent = std::move(t.recent);
  return t.stats;
}

Result<WikiStats> wiki_stats(const std::string& dir) {
  const auto wiki = FW_TRY(current_wiki_folder());
  const auto folder = FW_TRY(confine(dir, wiki));
  return compute_wiki_stats(folder, dir, wiki);
}

}  // namespace fw::fs
