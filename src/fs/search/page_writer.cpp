/*
 * Forwards the wiki index's writes to an engine writer that the adapter owns, turning engine
 * errors into the back end's own on the way out.
 */
#include "fs/search/page_writer.hpp"

#include "fs/search/engine_error.hpp"
#include "teralith/indexer/index_writer.hpp"
#include "teralith_common/try.hpp"

namespace fw::fs::search {

namespace {

// The writer's operation stamps are of no use here.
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
    // Unlike its siblings, this call passes through no error check, so the method reports success
    // whenever it returns.
    writer_.delete_term(term);
    return {};
  }
  Result<void> commit() override { return done(writer_.commit()); }

 private:
  teralith::IndexWriter writer_;
};

}  // namespace

Result<std::unique_ptr<PageWriter>> open_page_writer(const teralith::Index& index, size_t memory_budget) {
  // A failed open returns from here with the converted error, so an adapter is only made around a
  // writer that opened.
  auto writer = FW_TRY(from_engine(index.writer(memory_budget)));
  return std::make_unique<EngineWriter>(std::move(writer));
}

}  // namespace fw::fs::search
