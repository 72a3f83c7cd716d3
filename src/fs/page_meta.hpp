// A page's metadata for the page list and the page header.
//
// Thread safety: no state; reads the disk afresh on every call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace fw::fs {

struct PageMeta {
  std::string name;           // display_name_for(path)
  std::string path;           // as the caller named it
  std::string relative_path;  // below the wiki folder by whole components, else the whole path
  uint64_t created_at = 0;    // seconds since the epoch; 0 when unknown or before the epoch
  uint64_t modified_at = 0;
};

// The metadata of the page at `page` (named `page_text` by the caller) relative to the wiki
// folder text `wiki_text`; fails with the operating system's message.
Result<PageMeta> page_meta(const std::filesystem::path& page, const std::string& page_text,
                           const std::string& wiki_text);

// Every page below `dir` in walk order: regular files (links followed) whose name ends with
// ".md" and does not begin with "."; hidden folders are searched, links to folders are not
// entered, links that lead outside `wiki` (resolved) are left out. Fails only with
// "Directory does not exist: {dir_text}".
Result<std::vector<PageMeta>> list_page_metas(const std::filesystem::path& dir, const std::string& dir_text,
                                              const std::filesystem::path& wiki);

// list_page_metas of `dir`, which must lie inside the wiki folder that the settings name.
Result<std::vector<PageMeta>> list_all_pages(const std::string& dir);

// page_meta of `path` relative to `wiki_dir`; both must lie inside the wiki folder.
Result<PageMeta> get_page_meta(const std::string& path, const std::string& wiki_dir);

}  // namespace fw::fs
