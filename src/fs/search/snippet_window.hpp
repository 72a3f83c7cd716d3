// The snippet of a long page, cut from a window of it rather than from all of it.
//
// Cutting a page into words is what a search spends most of its time on: every hit's body
// would be cut in full for a fragment of 150 bytes. A page longer than a few fragments is
// instead cut only where the query's words weigh most within one fragment's length (found
// by a plain search that ignores ASCII case, a word of ASCII letters and digits counting
// only where it stands alone), with a little of the text before it. Where the analyzer
// reads no query word in that window, wider windows from the first place a word occurs
// are tried.
#pragma once

#include <cstddef>
#include <string_view>

#include "teralith/query/snippet.hpp"

namespace fw::fs::search {

// The wider windows, and the beginning that stands for a page in which the plain search
// finds no query word: some 27 fragments of 150 bytes.
inline constexpr size_t kSnippetWindowBytes = 4096;
// The window around the place where the query's words weigh most: three fragments, the
// first starting a little before that place.
inline constexpr size_t kClusterWindowBytes = 450;
inline constexpr size_t kClusterLeadBytes = 40;

teralith::Snippet windowed_snippet(teralith::SnippetGenerator& generator, std::string_view text);

}  // namespace fw::fs::search
