// What a page is called and what it says: the two helpers that the wiki search and the
// assistant share with the file store.
//
// Thread safety: pure functions (read_file reads the disk).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace fw::fs::reader {

// The title of the page at `path`: a section's "index.md" takes its folder's name, a page
// file loses ".md", anything else keeps its name; a path without a last component (a root,
// or one ending in "..") has the empty title. Comparisons are case-sensitive.
std::string display_name_for(std::string_view path);

// The whole file as UTF-8 text; fails with the operating system's message or
// "stream did not contain valid UTF-8".
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace fw::fs::reader
