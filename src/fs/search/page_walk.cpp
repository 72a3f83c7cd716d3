#include "fs/search/page_walk.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

// Reads the page `name` of the open folder into `text`, replacing what it held and keeping its
// capacity: a walk reads every page into the same buffer, where a fresh string per page cost
// an allocation and a second copy of each page's bytes. Fails (and leaves `text` with no
// meaning) when the file cannot be opened or read.
Result<void> read_page_at(int folder_fd, const char* name, std::string& text) {
  const int fd = ::openat(folder_fd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail_os(errno);
  text.clear();
  size_t used = 0;
  for (;;) {
    if (text.capacity() - used < 4096) text.reserve(std::max<size_t>(text.capacity() * 2, 64 * 1024));
    ssize_t n = 0;
    // Only the bytes read are kept: the room beyond them is never filled in.
    text.resize_and_overwrite(text.capacity(), [&](char* p, size_t room) {
      n = ::read(fd, p + used, room - used);
      return used + static_cast<size_t>(std::max<ssize_t>(n, 0));
    });
    if (n > 0) {
      used += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    if (n < 0) return fail_os(err);
    return {};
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
        page.name = reader::display_name_for(page.path);
        page.relative_path = to_lossy_utf8(entry.relative);
        if (!read_page_at(entry.folder_fd, entry.name.c_str(), page.body) || !is_valid_utf8(page.body)) {
          page.body.clear();
        }
        outcome = visit(page);
      },
      [&](const disk::WalkEntry&) { return outcome.has_value(); });
  return outcome;
}

}  // namespace fw::fs::search
