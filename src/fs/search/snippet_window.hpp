// The snippet of a long page, cut from a window of it rather than from all of it.
//
// Cutting a page into words is what a search spends most of its time on: every hit's body
// would be cut in full for a fragment of 150 bytes. A page longer than the window is
// instead cut only around where the query's words occur in its text (found by a plain
// search, ignoring ASCII case), starting from the first such place, so the fragment chosen
// is the one the whole page gives whenever the best fragment lies in that window, as it
// does for short pages and for words that occur early.
#pragma once

#include <cstddef>
#include <string_view>

#include "teralith/query/snippet.hpp"

namespace fw::fs::search {

// Some 27 fragments of 150 bytes: room for the words of a query to gather around the first.
inline constexpr size_t kSnippetWindowBytes = 4096;

teralith::Snippet windowed_snippet(teralith::SnippetGenerator& generator, std::string_view text);

}  // namespace fw::fs::search
