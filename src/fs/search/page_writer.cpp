#include "fs/search/page_writer.hpp"

#include "fs/search/wiki_schema.hpp"
#include "teralith/indexer/index_writer.hpp"

namespace fw::fs::search {

namespace {

template <class T>
Result<void> done(const teralith::Result<T>& r) {
  if (!r) return std::unexpected(engine_error(r.error()));
  return {};
}

class EngineWriter final : public PageWriter {
 public:
  explicit EngineWriter(teralith::IndexWriter writer) : writer_(std::move(writer)) {}
  Result<void> delete_all_documents() override { return done(writer_.delete_all_documents()); }
  Result<void> add_document(teralith::CompactDoc doc) override { return done(writer_.add_document(std::move(doc))); }
  Result<void> delete_term(const teralith::Term& term) override {
    writer_.delete_term(term);
    return {};
  }
  Result<void> commit() override { return done(writer_.commit()); }

 private:
  teralith::IndexWriter writer_;
};

}  // namespace

Result<std::unique_ptr<PageWriter>> open_page_writer(const teralith::Index& index, size_t memory_budget) {
  auto writer = index.writer(memory_budget);
  if (!writer) return std::unexpected(engine_error(writer.error()));
  return std::make_unique<EngineWriter>(std::move(*writer));
}

}  // namespace fw::fs::search
