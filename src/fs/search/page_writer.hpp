// What the wiki index asks of the engine's index writer, with the back end's errors.
//
// Thread safety: one caller at a time (the wiki index holds its own lock around it).
#pragma once

#include <cstddef>
#include <memory>

#include "base/error.hpp"
#include "teralith/index/index.hpp"
#include "teralith/schema/compact_doc.hpp"
#include "teralith/schema/term.hpp"

namespace fw::fs::search {

class PageWriter {
 public:
  virtual ~PageWriter() = default;
  // Drops every document added before, committed or not; nothing is visible until commit.
  virtual Result<void> delete_all_documents() = 0;
  virtual Result<void> add_document(teralith::CompactDoc doc) = 0;
  virtual Result<void> delete_term(const teralith::Term& term) = 0;
  virtual Result<void> commit() = 0;
};

// The index's writer with `memory_budget` bytes for all its indexing threads. Fails when
// another writer holds the index's writer lock, or the writer cannot start.
Result<std::unique_ptr<PageWriter>> open_page_writer(const teralith::Index& index, size_t memory_budget);

}  // namespace fw::fs::search
