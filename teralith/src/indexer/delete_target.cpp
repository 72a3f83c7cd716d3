#include "indexer/delete_target.hpp"

#include <algorithm>

#include "index/inverted_index_reader.hpp"

namespace teralith {

namespace {

class TermDeleteTarget final : public DeleteTarget {
 public:
  explicit TermDeleteTarget(Term term) : term_(std::move(term)) {}

  Result<void> for_each_no_score(const SegmentReader& reader, const Callback& callback) const override {
    auto index = reader.inverted_index(term_.field());
    if (!index) return std::unexpected(std::move(index.error()));
    auto info = (*index)->get_term_info(term_);
    if (!info) return std::unexpected(std::move(info.error()));
    if (!*info) return {};
    auto postings = (*index)->read_block_postings_from_terminfo(**info, IndexRecordOption::Basic);
    if (!postings) return std::unexpected(std::move(postings.error()));
    for (; postings->block_len() > 0; postings->next_block()) {
      const std::span<const DocId> docs = postings->docs();
      if (postings->corruption()) return std::unexpected(*postings->corruption());
      for (size_t start = 0; start < docs.size(); start += kBatchSize) {
        std::span<const DocId> batch = docs.subspan(start, std::min(kBatchSize, docs.size() - start));
        // Ids at or past max_doc only come from a damaged file: stop before them.
        size_t valid = 0;
        while (valid < batch.size() && batch[valid] < reader.max_doc()) ++valid;
        if (valid > 0) callback(batch.first(valid));
        if (valid < batch.size()) return corrupt(reader);
      }
    }
    if (postings->corruption()) return std::unexpected(*postings->corruption());
    return {};
  }

 private:
  Result<void> corrupt(const SegmentReader& reader) const {
    return std::unexpected(TeralithError::data_corruption_comment(
        "posting list of segment " + reader.segment_id().uuid_string() + " names a document past max_doc"));
  }
  Term term_;
};

}  // namespace

Result<std::shared_ptr<const DeleteTarget>> term_delete_target(const Schema& schema, const Term& term) {
  if (term.field().field_id() >= schema.num_fields() || !schema.get_field_entry(term.field()).is_indexed()) {
    const std::string name =
        term.field().field_id() < schema.num_fields() ? schema.get_field_name(term.field()) : "unknown";
    return std::unexpected(TeralithError::schema_error("Field " + name + " is not indexed."));
  }
  return std::make_shared<const TermDeleteTarget>(term);
}

}  // namespace teralith
