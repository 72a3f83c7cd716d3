#include "fs/disk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "base/atomic_file.hpp"
#include "posix_file/durable_write.hpp"

namespace fw::fs::disk {

Result<void> create_folder_all(const stdfs::path& folder) {
  if (folder.empty()) return {};
  if (::mkdir(folder.c_str(), 0777) == 0) return {};
  const int err = errno;
  if (is_folder(folder)) return {};
  if (err != ENOENT) return fail_os(err);
  const stdfs::path up = folder.parent_path();
  if (up == folder) return fail_os(err);
  if (auto made = create_folder_all(up); !made) return made;
  if (::mkdir(folder.c_str(), 0777) == 0 || is_folder(folder)) return {};
  return fail_os(errno);
}

Result<void> rename_no_replace(const stdfs::path& from, const stdfs::path& to) {
  if (auto r = file_system().rename_no_replace(from, to); !r) return fail_os(r.error());
  return {};
}

namespace {

// Empties the folder open as `dir_fd` (which this call closes) without following links.
int remove_folder_contents(int dir_fd) {
  DIR* d = ::fdopendir(dir_fd);
  if (!d) {
    const int err = errno;
    ::close(dir_fd);
    return err;
  }
  int result = 0;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  const int fd = ::dirfd(d);
  for (const auto& name : names) {
    if (::unlinkat(fd, name.c_str(), 0) == 0) continue;
    if (errno != EISDIR) {
      if (errno != ENOENT && result == 0) result = errno;
      continue;
    }
    const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
      if (result == 0) result = errno;
      continue;
    }
    if (int r = remove_folder_contents(child); r != 0 && result == 0) result = r;
    if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT && result == 0) result = errno;
  }
  ::closedir(d);
  return result;
}

}  // namespace

Result<void> remove_tree(const stdfs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return fail_os(errno);
  if (S_ISLNK(st.st_mode)) return ::unlink(path.c_str()) == 0 ? Result<void>{} : fail_os(errno);
  if (!S_ISDIR(st.st_mode)) return fail_os(ENOTDIR);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail_os(errno);
  if (int r = remove_folder_contents(fd); r != 0) return fail_os(r);
  if (::rmdir(path.c_str()) != 0) return fail_os(errno);
  return {};
}

bool exists(const stdfs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool is_regular_file(const stdfs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_folder(const stdfs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<Time> modified_time(const stdfs::path& path, bool follow_links) {
  struct stat st;
  const int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return std::nullopt;
  return Time{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

uint64_t unix_seconds(std::optional<Time> t) {
  if (!t || t->seconds < 0) return 0;
  return static_cast<uint64_t>(t->seconds);
}

Result<PageTimes> page_times(const stdfs::path& path) {
  struct statx sx;
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return fail_os(errno);
  PageTimes t;
  t.modified = Time{sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
  if (sx.stx_mask & STATX_BTIME) t.created = Time{sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
  return t;
}

Result<std::vector<std::string>> list_names(const stdfs::path& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return fail_os(errno);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) break;  // the end, or an entry that cannot be read: what was read is kept
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  return names;
}

namespace {

void walk_below(const stdfs::path& folder, const std::string& relative,
                const std::function<void(const WalkEntry&)>& visit) {
  auto names = list_names(folder);
  if (!names) return;
  for (const auto& name : *names) {
    WalkEntry e;
    e.path = folder / name;
    e.relative = relative.empty() ? name : relative + "/" + name;
    e.name = name;
    struct stat st;
    if (::lstat(e.path.c_str(), &st) != 0) continue;
    e.is_link = S_ISLNK(st.st_mode);
    e.is_folder = S_ISDIR(st.st_mode);
    visit(e);
    if (e.is_folder) walk_below(e.path, e.relative, visit);
  }
}

}  // namespace

void walk(const stdfs::path& root, const std::function<void(const WalkEntry&)>& visit) {
  walk_below(root, "", visit);
}

Result<void> create_new_file(const stdfs::path& path, std::string_view bytes, mode_t mode) {
  if (auto r = posix_file::write_new_file(file_system(), path, posix_file::as_bytes(bytes), mode); !r) {
    return fail_os(r.error());
  }
  return {};
}

mode_t creation_mask() {
  // umask() can only be read by setting it, which would race with other threads creating
  // files; the kernel shows the mask in the process status instead.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Umask:")) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
  }
  return 022;
}

}  // namespace fw::fs::disk
