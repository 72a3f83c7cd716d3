#include "fs/search/page_writer.hpp"

namespace fw::fs::search {

// The engine has no index writer yet: the index is read-only, which the wiki index treats
// as a writer held by someone else (searches work on what is on disk, updates are skipped).
Result<std::unique_ptr<PageWriter>> open_page_writer(const teralith::Index&, size_t) {
  return fail("the search engine cannot write indexes in this build");
}

}  // namespace fw::fs::search
