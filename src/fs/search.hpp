// The wiki's full-text search as the file store, the commands and the assistant use it:
// the index and its updates (search/wiki_index.hpp) and the search (search/wiki_search.hpp).
#pragma once

#include "fs/search/wiki_index.hpp"
#include "fs/search/wiki_search.hpp"
