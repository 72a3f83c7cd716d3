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

// The wiki folder handed to the index with each page update: the one the settings name.
std::string wiki_folder_for_index();

}  // namespace fw::fs
