/*
 * Unites the postings of many terms in one bit set, so a document found under several terms counts
 * once, and wraps the set in a constant scorer. term_stream_scorer calls add_term_docs for each
 * streamed term and gives up at the first error.
 */
#include "query/term_docs.hpp"

#include "teralith/query/bitset_doc_set.hpp"
#include "teralith/query/const_scorer.hpp"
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
  // Damage can also end the loop with an empty block, so without this check a cut-off list would
  // pass for a complete one.
  if (block.corruption()) return std::unexpected(*block.corruption());
  return {};
}

Result<BoxedScorer> term_stream_scorer(const InvertedIndexReader& reader, TermStreamer& stream, DocId max_doc,
                                       std::optional<uint64_t> limit, Score boost) {
  common::BitSet docs = common::BitSet::with_max_value(max_doc);
  uint64_t expanded = 0;
  while (true) {
    const bool more = FW_TRY(stream.advance());
    // Tested after advancing but before reading, so a limit of 0 gathers no postings.
    if (!more || (limit && expanded >= *limit)) break;
    FW_TRY(add_term_docs(reader, stream.value(), docs));
    ++expanded;
  }
  return std::make_unique<ConstScorer<BitSetDocSet>>(BitSetDocSet(std::move(docs)), boost);
}

}  // namespace teralith::query
