// Importing an Evernote export: one Markdown page per note in the wiki folder (or one of
// its subfolders), named after the note's title, with the note's attachments stored in
// the wiki's "_resources" folder.
//
// Thread safety: no state; concurrent imports into one folder choose different names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <strict_json/json.hpp>

namespace fw::fs {

struct ImportResult {
  std::vector<std::string> imported;  // file names written, in note order
  std::vector<std::string> skipped;   // one text per note not written, in note order
};
strict_json::Value to_json(const ImportResult& r);

// Each of / \ : * ? " < > | replaced by "-".
std::string sanitize_file_name(std::string_view title);

// The page name (without ".md") for a title: sanitized, trimmed, "untitled" when empty,
// else cut to 200 characters and to a length that leaves room for "-{counter}.md" within
// the 255 bytes a file name may have.
std::string page_name_for_title(std::string_view title);

}  // namespace fw::fs
