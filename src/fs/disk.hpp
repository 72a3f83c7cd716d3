// The file store's operations on the disk, with the operating system's errors as values.
// What creates, renames or removes files goes through the back end's file system
// (base/atomic_file.hpp), so tests can fail those calls.
//
// Thread safety: every function may be called from any thread; none keeps state.
#pragma once

#include <sys/types.h>

#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace fw::fs::disk {

namespace stdfs = std::filesystem;

// Creates the folder and its missing parents, each with the bits 0777 less the process's
// file-creation mask. An existing folder is no error; an existing file in its place is.
Result<void> create_folder_all(const stdfs::path& folder);

// Renames in one step and never replaces an existing entry (a dangling link counts as
// existing); the error's os_code is EEXIST when the target is taken.
Result<void> rename_no_replace(const stdfs::path& from, const stdfs::path& to);

// Removes a folder with everything inside it, or a link itself; links inside are removed
// as links, never followed. A plain file fails with ENOTDIR.
Result<void> remove_tree(const stdfs::path& path);

// Whether the path's metadata can be read, symbolic links followed.
bool exists(const stdfs::path& path);
bool is_regular_file(const stdfs::path& path);
bool is_folder(const stdfs::path& path);

struct Time {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  auto operator<=>(const Time&) const = default;
};

// Whole seconds since the epoch; 0 for none or a time before the epoch.
uint64_t unix_seconds(std::optional<Time> t);

// What one metadata call tells of an entry.
struct Meta {
  bool is_link = false;
  bool is_folder = false;
  bool is_regular_file = false;
  dev_t device = 0;
  ino_t inode = 0;
  uint64_t size = 0;
  Time modified;
  std::optional<Time> created;  // none where the file system keeps no creation time
};

// The metadata of `name` inside the open folder `folder_fd` (AT_FDCWD: a path), in one call.
Result<Meta> meta_at(int folder_fd, const char* name, bool follow_links);
// The metadata of the open file `fd`.
Result<Meta> meta_of(int fd);

// Reads the open file `fd` from where it stands to its end into `buffer`, which grows as
// needed and is never shrunk (one buffer serves a whole walk); answers the bytes read,
// which stay valid until `buffer` changes.
Result<std::string_view> read_to_end(int fd, std::string& buffer);

// An entry's own type (symbolic links not followed).
enum class EntryType : unsigned char { Folder, Link, RegularFile, Other };

struct ListedEntry {
  std::string name;
  EntryType type = EntryType::Other;
};

// An open folder. Its entries come with their types from the listing itself, and names
// inside it are reached relative to it: a listing of thousands of entries then costs no
// metadata call for the types, and the kernel does not look up the whole path again for
// each entry.
class OpenFolder {
 public:
  // Opens the folder at `path`; a symbolic link as its last component is followed only
  // when asked.
  static Result<OpenFolder> open(const stdfs::path& path, bool follow_links = true);
  // Opens the folder `name` inside this one; a symbolic link is followed only when asked.
  Result<OpenFolder> open_child(const std::string& name, bool follow_links) const;

  OpenFolder(OpenFolder&& other) noexcept;
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder();

  int fd() const;
  // The entries in the order the system lists them ("." and ".." left out). Where the
  // listing gives no type, the entry's own metadata is read; an entry whose type cannot be
  // had is skipped, and a listing that fails half-way keeps what was read. Call once.
  std::vector<ListedEntry> entries();

 private:
  explicit OpenFolder(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// One entry met by walk(): its path, its path below the walked folder ("/" between the
// raw names), its own name, and its own type (symbolic links not followed). `folder_fd` is
// the open folder that holds it, for calls relative to it during the visit.
struct WalkEntry {
  stdfs::path path;
  std::string relative;
  std::string name;
  bool is_link = false;
  bool is_folder = false;
  bool is_regular_file = false;
  int folder_fd = -1;
};

// Depth first over everything below `root`: each folder's entries in listing order, right
// after the folder. Symbolic links below `root` are met but not entered (so the walk ends
// even when a link leads to one of its own folders); `root` itself may be a link. Entries
// whose type cannot be read are skipped.
void walk(const stdfs::path& root, const std::function<void(const WalkEntry&)>& visit);

// walk(), entering a folder (after visiting it) only when `enter` says so.
void walk(const stdfs::path& root, const std::function<void(const WalkEntry&)>& visit,
          const std::function<bool(const WalkEntry&)>& enter);

// Creates `path` exclusively (never opening an existing entry or following a link) with
// `mode` less the creation mask, writes `bytes` and flushes them. A failed write removes
// the file again. The error's os_code is EEXIST when the name is taken.
Result<void> create_new_file(const stdfs::path& path, std::string_view bytes, mode_t mode = 0666);

// The process's file-creation mask, read without changing it.
mode_t creation_mask();

}  // namespace fw::fs::disk
