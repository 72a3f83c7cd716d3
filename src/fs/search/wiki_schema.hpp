// The schema of the wiki index and the page document: four stored text fields, in this
// order (so their numbers are 0 to 3). `path` is the page's identity: updates and removals
// delete by its exact term.
//
//   path           "raw": the whole value one term; document numbers only
//   name           "jieba"; frequencies and positions
//   relative_path  "raw"; document numbers only
//   body           "jieba"; frequencies and positions
//
// Thread safety: pure functions.
#pragma once

#include <string>

#include "base/error.hpp"
#include "teralith/schema/compact_doc.hpp"
#include "teralith/schema/schema.hpp"
#include "teralith/schema/term.hpp"

namespace fw::fs::search {

struct WikiFields {
  teralith::Field path{0};
  teralith::Field name{1};
  teralith::Field relative_path{2};
  teralith::Field body{3};
};

// One page as the index stores it.
struct PageDocument {
  std::string path;
  std::string name;
  std::string relative_path;
  std::string body;
};

teralith::Schema wiki_schema();

// The four fields looked up by name.
Result<WikiFields> wiki_fields(const teralith::Schema& schema);

// The document of a page: one value per field, added in the order path, name,
// relative_path, body.
Result<teralith::CompactDoc> page_document(const WikiFields& fields, const PageDocument& page);

// The term that finds a page's document again: its path, byte for byte.
teralith::Term path_term(const WikiFields& fields, std::string_view path);

}  // namespace fw::fs::search
