// The pages a full rebuild of the wiki index reads: every file below the wiki folder, at
// any depth, whose extension is exactly "md" and whose own name does not begin with "."
// (pages inside hidden folders count). Symbolic links to folders are not entered; a link
// to a file counts as that file. Entries that cannot be read are skipped, and the order is
// the file system's.
//
// Thread safety: no shared state.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "base/error.hpp"
#include "fs/search/wiki_schema.hpp"

namespace fw::fs::search {

// Whether an entry's own name makes it a page: extension exactly "md", no leading ".".
bool is_page_name(const std::string& name);

// Hands each page to `visit`, one at a time: path (the wiki folder joined with the page's
// place below it), title, the place below the wiki folder ("/" separators), and the text,
// empty when the file cannot be read as UTF-8. Paths that are not UTF-8 are converted
// lossily. The first error `visit` returns ends the walk and is returned.
Result<void> walk_pages(const std::filesystem::path& wiki_dir,
                        const std::function<Result<void>(const PageDocument&)>& visit);

}  // namespace fw::fs::search
