// Single pages, files and folders: the atomic page write and the move that never replaces.
//
// Thread safety: the functions keep no state; concurrent calls on one page are not
// coordinated (the later rename wins).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace fw::fs {

// Writes the page so that it always holds its old text or the new one: the folder (and
// its parents) created, a temporary ".tmp??????" file beside the page written, flushed,
// given `mtime` when above 0, and renamed over the page, after which the folder is
// flushed. The page ends with the bits 0600. `shown_path` names the page in the warning
// printed when the modification time cannot be set.
Result<void> write_page_atomic(const std::filesystem::path& page, std::string_view content,
                               std::optional<int64_t> mtime, const std::string& shown_path);

// Renames a file or folder in one step, never replacing an existing entry: fails with
// "target already exists: {target_text}" or the operating system's message.
Result<void> move_entry(const std::filesystem::path& from, const std::filesystem::path& to,
                        const std::string& target_text);

// The wiki folder that the page commands hand to the index with each page update: none.
// A page update only follows an index that is open already; it never opens or creates one,
// since an index made then would hold that page alone, and the first search, finding an
// index open, would not build it from the pages on disk. The watcher's rebuild or the
// first search opens it.
inline const std::string kNoIndexToOpen;

// The page commands' work. Every path must lie inside the wiki folder that the settings
// name (fs/wiki_scope.hpp), or the call fails with "path is outside the wiki folder: {path}"
// and touches nothing. The pages' index entries follow writes, renames and deletes; the
// index's failures are ignored.

// The file's whole text.
Result<std::string> read_page(const std::string& path);
// write_page_atomic, then the page's index entry is replaced.
Result<void> write_page(const std::string& path, const std::string& content, std::optional<int64_t> mtime);
// move_entry; the old index entry goes, the new path gets one when it reads as text.
Result<void> rename_page(const std::string& old_path, const std::string& new_path);
// move_entry only; the index keeps the old path until the next full rebuild.
Result<void> move_file(const std::string& old_path, const std::string& new_path);
// Removes a file (never a folder) and its index entry.
Result<void> delete_page(const std::string& path);
// Removes a folder with everything in it (links removed, never followed). The wiki folder
// itself is refused.
Result<void> delete_folder(const std::string& path);
// Creates the folder and its missing parents.
Result<void> ensure_dir(const std::string& path);
// Whether the path's metadata can be read, links followed.
Result<bool> path_exists(const std::string& path);

}  // namespace fw::fs
