// Importing an Evernote export: one Markdown page per note in the wiki folder (or one of
// its subfolders), named after the note's title, with the note's attachments stored in
// the wiki's "_resources" folder.
//
// Thread safety: no state; concurrent imports into one folder choose different names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace fw::fs::enex {

struct ImportResult {
  std::vector<std::string> imported;  // file names written, in note order
  std::vector<std::string> skipped;   // one text per note not written, in note order
};

// Imports the export at `path` (a regular file of at most 1 GiB, from anywhere: the user
// picked it) into `wiki_dir`, or into its subfolder `sub_dir` when that is not blank.
// `wiki_dir` must lie inside the wiki folder that the settings name. Fails before any page
// is written ("Failed to read file: …", "XML parse error: …", the target folder's
// messages); a note that cannot be written is reported in `skipped`.
Result<ImportResult> import_enex(const std::string& path, const std::string& wiki_dir, const std::string& sub_dir);

// Each of / \ : * ? " < > | replaced by "-".
std::string sanitize_file_name(std::string_view title);

// The page name (without ".md") for a title: sanitized, trimmed, "untitled" when empty,
// else cut to 200 characters and to a length that leaves room for "-{counter}.md" within
// the 255 bytes a file name may have.
std::string page_name_for_title(std::string_view title);

}  // namespace fw::fs::enex
