#include "query/term_docs.hpp"

#include "teralith_common/try.hpp"

namespace teralith::query {

Result<void> add_term_docs(const InvertedIndexReader& reader, const TermInfo& info, common::BitSet& docs) {
  BlockSegmentPostings block = FW_TRY(reader.read_block_postings_from_terminfo(info, IndexRecordOption::Basic));
  while (block.block_len() > 0) {
    for (DocId doc : block.docs()) {
      // Documents outside the segment come only from damaged postings.
      if (doc >= docs.max_value()) return std::unexpected(TeralithError::data_corruption_comment("posting beyond max_doc"));
      docs.insert(doc);
    }
    block.next_block();
  }
  if (block.corruption()) return std::unexpected(*block.corruption());
  return {};
}

}  // namespace teralith::query
