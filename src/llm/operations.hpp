// The text operations that prepare wiki pages before a model sees them. Counts are in
// characters (Unicode scalar values), never bytes; to trim is to drop White_Space at both
// ends; lower case is ICU's full lower-casing of the whole text.
//
// Thread safety: pure functions. REQUIRES: every text argument is valid UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fw::llm {

inline constexpr std::string_view kTruncationMarker = "\n…（内容过长，已截断）";
inline constexpr std::string_view kSkippedSectionsMarker = "\n…（略过无关段落）…\n\n";

std::string lower_case(std::string_view text);

// The first max_chars characters and the truncation marker when the text is longer.
std::string truncate_chars(std::string_view text, size_t max_chars);

// Without image embeds and Markdown images, with numeric character references decoded,
// runs of three or more line feeds made one blank line, trimmed.
std::string clean_wiki_content(std::string_view text);

// The targets of the page's wiki links, trimmed, first spelling of each kept (compared in
// lower case), in order.
std::vector<std::string> extract_outlinks(std::string_view text);

// The page's lead line and up to three headings on one line, cut to max_chars.
std::string summarize_for_catalog(std::string_view text, size_t max_chars);

// The question without stop phrases, function characters, punctuation, bare numbers and
// English stop words; the question itself when nothing is left.
std::string extract_search_keywords(std::string_view question);
std::string split_keyword_candidates(std::string_view text);

// The page's sections that mention the terms most, in page order, within max_chars.
std::vector<size_t> score_sections(const std::vector<std::string>& sections, const std::vector<std::string>& terms);
std::string select_relevant_sections(std::string_view text, const std::vector<std::string>& terms, size_t max_chars);

}  // namespace fw::llm
