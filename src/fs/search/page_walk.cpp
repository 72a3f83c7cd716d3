#include "fs/search/page_walk.hpp"

#include <linux/magic.h>
#include <sys/vfs.h>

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

constexpr size_t kKeptBodyCapacity = 1 << 20;

// Whether the files of the open folder live on a disk file system of this machine, where
// reading a regular file hands back fewer bytes than asked only at its end: the page's last
// read then needs no second call to find the end, a system call saved on every page of a
// wiki of many small pages. Elsewhere (network and user-space file systems may answer any
// read short) pages are read until the system says there is no more.
bool short_read_is_end(int folder_fd) {
  struct statfs fs;
  if (::fstatfs(folder_fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

Result<void> walk_pages(const std::filesystem::path& wiki_dir,
                        const std::function<Result<void>(const PageDocument&)>& visit) {
  Result<void> outcome;
  PageDocument page;
  // Which folder short_read_is_end was last asked of. A folder entry may be entered next, and
  // may get the number of a folder closed before it: its pages then ask again.
  int asked_folder = -1;
  bool folder_short_read_ends = false;
  disk::walk(
      wiki_dir,
      [&](const disk::WalkEntry& entry) {
        if (entry.is_folder) asked_folder = -1;
        if (!outcome || !is_page_name(entry.name) || !is_file(entry)) return;
        if (entry.folder_fd != asked_folder) {
          asked_folder = entry.folder_fd;
          folder_short_read_ends = short_read_is_end(entry.folder_fd);
        }
        page.path = to_lossy_utf8(entry.path.native());
        page.name = reader::display_name_for(page.path);
        page.relative_path = to_lossy_utf8(entry.relative);
        // A link's file may lie on any file system.
        const bool short_read_ends = folder_short_read_ends && !entry.is_link;
        if (!read_file_at_into(entry.folder_fd, entry.name.c_str(), short_read_ends, page.body) ||
            !is_valid_utf8(page.body)) {
          page.body.clear();
        }
        outcome = visit(page);
        // A page of megabytes does not keep its room for the rest of the walk.
        if (page.body.capacity() > kKeptBodyCapacity) page.body = std::string();
      },
      [&](const disk::WalkEntry&) { return outcome.has_value(); });
  return outcome;
}

}  // namespace fw::fs::search
