/*
 * Wraps Linux file calls so that a failure comes back as a Result carrying the error number.
 * Listing, walking and removing trees rest on OpenFolder, which owns one descriptor; children are
 * opened relative to it with links refused, so the recursion stays inside the tree it started in.
 * Each level of that recursion keeps its folder open until its children are done. New files and
 * renames go through file_system().
 */
#include "fs/disk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include <teralith_common/try.hpp>

#include "base/atomic_file.hpp"
#include "posix_file/durable_write.hpp"

namespace fw::fs::disk {

// Tries the folder itself first and climbs only on ENOENT. For "/w/a/b" where only "/w" exists,
// the first mkdir fails, the recursive call makes "/w/a", and the second mkdir makes "b".
Result<void> create_folder_all(const stdfs::path& folder) {
  if (folder.empty()) return {};
  if (::mkdir(folder.c_str(), 0777) == 0) return {};
  // Saved at once, because the stat inside is_folder may overwrite errno.
  const int err = errno;
  if (is_folder(folder)) return {};
  if (err != ENOENT) return fail_os(err);
  const stdfs::path up = folder.parent_path();
  // The parent of a root path is the path itself, so the recursion would not end without this.
  if (up == folder) return fail_os(err);
  if (auto made = create_folder_all(up); !made) return made;
  // Another thread may have made the folder since the first try, which counts as success.
  if (::mkdir(folder.c_str(), 0777) == 0 || is_folder(folder)) return {};
  return fail_os(errno);
}

Result<void> rename_no_replace(const stdfs::path& from, const stdfs::path& to) {
  if (auto r = file_system().rename_no_replace(from, to); !r) return fail_os(r.error());
  return {};
}

namespace {

// Empties the folder without following links; answers the first error number met, 0 for none.
int remove_folder_contents(OpenFolder& folder) {
  int result = 0;
  // The whole listing is read before the first removal, so deleting entries cannot disturb it.
  for (const auto& e : folder.entries()) {
    if (::unlinkat(folder.fd(), e.name.c_str(), 0) == 0) continue;
    // Linux answers EISDIR when unlink meets a folder, so no type check is needed beforehand.
    // After other errors the loop goes on and removes what it can.
    if (errno != EISDIR) {
      // ENOENT means the entry is already gone, which is the outcome wanted.
      if (errno != ENOENT && result == 0) result = errno;
      continue;
    }
    auto child = folder.open_child(e.name, false);
    if (!child) {
      if (result == 0) result = child.error().os_code;
      continue;
    }
    if (int r = remove_folder_contents(*child); r != 0 && result == 0) result = r;
    // If something was left inside the child this fails as well, but the result already holds the
    // earlier error, which names the cause.
    if (::unlinkat(folder.fd(), e.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT && result == 0) result = errno;
  }
  return result;
}

}  // namespace

Result<void> remove_tree(const stdfs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return fail_os(errno);
  if (S_ISLNK(st.st_mode)) return ::unlink(path.c_str()) == 0 ? Result<void>{} : fail_os(errno);
  if (!S_ISDIR(st.st_mode)) return fail_os(ENOTDIR);
  // Refusing links here covers a folder swapped for a link after the lstat above: the open fails
  // and the link's target is not emptied.
  auto folder = FW_TRY(OpenFolder::open(path, false));
  if (int r = remove_folder_contents(folder); r != 0) return fail_os(r);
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

uint64_t unix_seconds(std::optional<Time> t) {
  if (!t || t->seconds < 0) return 0;
  return static_cast<uint64_t>(t->seconds);
}

namespace {

Meta meta_from(const struct statx& sx) {
  Meta m;
  m.is_link = S_ISLNK(sx.stx_mode);
  m.is_folder = S_ISDIR(sx.stx_mode);
  m.is_regular_file = S_ISREG(sx.stx_mode);
  m.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  m.inode = sx.stx_ino;
  m.size = sx.stx_size;
  m.modified = Time{sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
  // The mask tells which fields the kernel filled in. Without this test a missing creation time
  // would pass for a real one.
  if (sx.stx_mask & STATX_BTIME) m.created = Time{sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
  return m;
}

}  // namespace

Result<Meta> meta_at(int folder_fd, const char* name, bool follow_links) {
  struct statx sx;
  const int flags = follow_links ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::statx(folder_fd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return fail_os(errno);
  return meta_from(sx);
}

Result<Meta> meta_of(int fd) {
  struct statx sx;
  // With AT_EMPTY_PATH the empty name makes statx describe the descriptor itself.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return fail_os(errno);
  return meta_from(sx);
}

Result<std::string_view> read_to_end(int fd, std::string& buffer) {
  size_t used = 0;
  for (;;) {
    // Keeps at least 4096 bytes free, so a read never has length zero, which would look like the
    // end of the file. An empty buffer starts at 65536 bytes; with 62000 of them used only 3536
    // are left, and it doubles to 131072.
    if (buffer.size() - used < 4096) buffer.resize(std::max<size_t>(buffer.size() * 2, 64 * 1024));
    const ssize_t n = ::read(fd, buffer.data() + used, buffer.size() - used);
    // The buffer may be longer than the file and hold bytes from an earlier one; only the first
    // `used` bytes belong to this read.
    if (n == 0) return std::string_view(buffer.data(), used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_os(errno);
    }
    used += static_cast<size_t>(n);
  }
}

// The folder is read with getdents64 on a plain descriptor: opendir and fdopendir would
// each add two checks of the descriptor per folder, thousands in a large wiki.
Result<OpenFolder> OpenFolder::open(const stdfs::path& path, bool follow_links) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW));
  if (fd < 0) return fail_os(errno);
  return OpenFolder(fd);
}

Result<OpenFolder> OpenFolder::open_child(const std::string& name, bool follow_links) const {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW);
  const int fd = ::openat(fd_, name.c_str(), flags);
  if (fd < 0) return fail_os(errno);
  return OpenFolder(fd);
}

// The source is left with -1, so the descriptor is closed by one owner only.
OpenFolder::OpenFolder(OpenFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  // Without this test a self-move would close the descriptor and keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

// The descriptor is lent: this object still closes it.
int OpenFolder::fd() const { return fd_; }

namespace {

std::optional<EntryType> type_of(unsigned char d_type, int folder_fd, const char* name) {
  switch (d_type) {
    case DT_DIR: return EntryType::Folder;
    case DT_LNK: return EntryType::Link;
    case DT_REG: return EntryType::RegularFile;
    case DT_UNKNOWN: break;  // some file systems leave the type to a metadata call
    default: return EntryType::Other;
  }
  struct stat st;
  // The type is that of a link itself, matching what d_type reports. An entry that has vanished
  // since the listing gives none, and entries() leaves it out.
  if (::fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return EntryType::Folder;
  if (S_ISLNK(st.st_mode)) return EntryType::Link;
  return S_ISREG(st.st_mode) ? EntryType::RegularFile : EntryType::Other;
}

}  // namespace

// Reading moves the descriptor's position to the end, so a second call would find nothing.
std::vector<ListedEntry> OpenFolder::entries() {
  std::vector<ListedEntry> out;
  alignas(dirent64) char buffer[32 * 1024];
  for (;;) {
    const ssize_t n = ::getdents64(fd_, buffer, sizeof buffer);
    if (n <= 0) break;  // the end, or a listing that failed: what was read is kept
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
      // Records vary in length. The step comes before the "continue" below, or "." would be read
      // again without end.
      at += e->d_reclen;
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      if (const auto type = type_of(e->d_type, fd_, e->d_name)) out.push_back({e->d_name, *type});
    }
  }
  return out;
}

namespace {

void walk_below(OpenFolder& folder, const stdfs::path& path, const std::string& relative,
                const std::function<void(const WalkEntry&)>& visit,
                const std::function<bool(const WalkEntry&)>& enter) {
  for (auto& listed : folder.entries()) {
    WalkEntry e;
    // The path and relative name are built before the name is moved out of `listed`. Directly
    // below the root `relative` is empty, so "a" stays "a"; one level down it becomes "a/b".
    e.path = path / listed.name;
    e.relative = relative.empty() ? listed.name : relative + "/" + listed.name;
    e.name = std::move(listed.name);
    e.is_link = listed.type == EntryType::Link;
    e.is_folder = listed.type == EntryType::Folder;
    e.is_regular_file = listed.type == EntryType::RegularFile;
    e.folder_fd = folder.fd();
    visit(e);
    // An empty `enter` lets every folder in. A folder that is refused, or cannot be opened below,
    // has still been visited.
    if (!e.is_folder || (enter && !enter(e))) continue;
    // Not following a link here keeps the walk below `root` even when a folder is swapped
    // for a link between the listing and this call.
    if (auto child = folder.open_child(e.name, false)) walk_below(*child, e.path, e.relative, visit, enter);
  }
}

}  // namespace

void walk(const stdfs::path& root, const std::function<void(const WalkEntry&)>& visit) { walk(root, visit, {}); }

void walk(const stdfs::path& root, const std::function<void(const WalkEntry&)>& visit,
          const std::function<bool(const WalkEntry&)>& enter) {
  // A root that cannot be opened gives no visits and no error.
  if (auto folder = OpenFolder::open(root)) walk_below(*folder, root, "", visit, enter);
}

Result<void> create_new_file(const stdfs::path& path, std::string_view bytes, mode_t mode) {
  // An EEXIST from here is what write_unique_file relies on to try its next name.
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
    // The value is octal text after the six characters of "Umask:", and strtoul skips the white
    // space before it: "0022" becomes 022.
    if (line.starts_with("Umask:")) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
  }
  // Used when the status cannot be read or has no such line; a new file asked for with 0666 then
  // gets 0644.
  return 022;
}

}  // namespace fw::fs::disk
