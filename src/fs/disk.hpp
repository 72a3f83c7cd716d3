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

// The modification time; none when the metadata cannot be read.
std::optional<Time> modified_time(const stdfs::path& path, bool follow_links);

// Whole seconds since the epoch; 0 for none or a time before the epoch.
uint64_t unix_seconds(std::optional<Time> t);

struct PageTimes {
  std::optional<Time> created;  // none where the file system keeps no creation time
  Time modified;
};
// Creation and modification time, symbolic links followed.
Result<PageTimes> page_times(const stdfs::path& path);

// The folder's entry names in the order the system lists them ("." and ".." left out).
// Entries that cannot be read are skipped.
Result<std::vector<std::string>> list_names(const stdfs::path& folder);

// One entry met by walk(): its path, its path below the walked folder ("/" between the
// raw names), its own name, and its own type (symbolic links not followed).
struct WalkEntry {
  stdfs::path path;
  std::string relative;
  std::string name;
  bool is_link = false;
  bool is_folder = false;
};

// Depth first over everything below `root`: each folder's entries in listing order, right
// after the folder. Symbolic links below `root` are met but not entered (so the walk ends
// even when a link leads to one of its own folders); `root` itself may be a link. Entries
// whose metadata cannot be read are skipped.
void walk(const stdfs::path& root, const std::function<void(const WalkEntry&)>& visit);

// Creates `path` exclusively (never opening an existing entry or following a link) with
// `mode` less the creation mask, writes `bytes` and flushes them. A failed write removes
// the file again. The error's os_code is EEXIST when the name is taken.
Result<void> create_new_file(const stdfs::path& path, std::string_view bytes, mode_t mode = 0666);

// The process's file-creation mask, read without changing it.
mode_t creation_mask();

}  // namespace fw::fs::disk
