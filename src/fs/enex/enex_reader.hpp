// Reading an Evernote export (ENEX): every note with its title, its ENML content, whether
// it is encrypted, and its attachments.
//
// Thread safety: pure function.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace fw::fs::enex {

struct EnexResource {
  std::string data_base64;  // as written: Base64, lines broken with white space
  std::string mime;
  std::string file_name;    // as the export names it; may be empty or unusable
};

struct EnexNote {
  std::string title;
  std::string content;      // ENML
  bool encrypted = false;
  std::vector<EnexResource> resources;
};

// All notes in file order. Text runs are trimmed of spaces, tabs, carriage returns and line
// feeds (a run of nothing else is dropped); CDATA sections are taken whole. Fails with the
// XML reader's message when the export is not well-formed anywhere.
// REQUIRES: `xml` is valid UTF-8.
Result<std::vector<EnexNote>> read_enex(std::string_view xml);

// Whether a content element with this "encoding" attribute (as written) holds an
// encrypted note.
bool is_encrypted_content(const std::optional<std::string>& encoding);

}  // namespace fw::fs::enex
