// ENML (Evernote's XHTML dialect) to Markdown: paragraphs, headings, emphasis, lists,
// links, rules, line breaks and to-do boxes; every other element passes its text through.
//
// Thread safety: pure function (writes a warning to standard error).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace fw::fs::enex {

// The Markdown for an "en-media" element with this hash and type (empty: nothing is written).
using MediaMarkup = std::function<std::string(std::string_view hash, std::string_view type)>;

// Converts one note's content. A broken content is converted as far as it could be read,
// after the line "ENML parse warning: {message}" on standard error.
// REQUIRES: `enml` is valid UTF-8.
std::string enml_to_markdown(std::string_view enml, const MediaMarkup& media = {});

// A run of three or more line feeds becomes two; then white space is trimmed from both ends.
std::string finish_markdown(std::string_view text);

}  // namespace fw::fs::enex
