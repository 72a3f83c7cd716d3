/*
 * Walks every document number below max_doc by plain arithmetic, without reading postings. Deleted
 * documents are part of the walk; only count, which is given the alive set, leaves them out.
 * AllWeight makes the scorer for a segment and wraps it in a ConstScorer when there is a boost to
 * apply.
 */
#include "teralith/query/all_query.hpp"

#include "teralith/query/const_scorer.hpp"

namespace teralith {

DocId AllScorer::advance() {
  if (doc_ == DOC_END) return DOC_END;
  doc_ = doc_ + 1 < max_doc_ ? doc_ + 1 : DOC_END;
  return doc_;
}

DocId AllScorer::seek(DocId target) {
  if (doc_ >= target) return doc_;
  doc_ = target < max_doc_ ? target : DOC_END;
  return doc_;
}

size_t AllScorer::fill_buffer(std::span<DocId, COLLECT_BLOCK_BUFFER_LEN> buffer) {
  if (doc_ == DOC_END) return 0;
  const size_t len = buffer.size();
  // The sum is taken in 64 bits so it can't wrap. The comparison is strict because doc_ must still
  // be a valid document after the jump: at document 36 of 100, a buffer of 64 would leave doc_ at
  // 100, so the loop below handles it and ends on DOC_END.
  if (static_cast<uint64_t>(doc_) + len < max_doc_) {
    for (size_t i = 0; i < len; ++i) buffer[i] = doc_ + static_cast<DocId>(i);
    doc_ += static_cast<DocId>(len);
    return len;
  }
  size_t n = 0;
  while (n < len && doc_ != DOC_END) {
    buffer[n++] = doc_;
    advance();
  }
  return n;
}

// Counts from the current document on and uses up the scorer, which then stands on DOC_END.
uint32_t AllScorer::count(const common::AliveBitSet& alive) {
  uint32_t n = 0;
  for (DocId d = doc_; d != DOC_END && d < max_doc_; ++d) n += is_alive_doc(alive, d) ? 1 : 0;
  doc_ = DOC_END;
  return n;
}

uint32_t AllScorer::count_including_deleted() {
  const uint32_t n = doc_ == DOC_END ? 0 : max_doc_ - doc_;
  doc_ = DOC_END;
  return n;
}

Result<BoxedScorer> AllWeight::scorer(const SegmentReader& reader, Score boost) const {
  AllScorer all(reader.max_doc());
  if (boost == 1.0f) return std::make_unique<AllScorer>(all);
  return std::make_unique<ConstScorer<AllScorer>>(all, boost);
}

Result<Explanation> all_documents_explanation(uint32_t max_doc, DocId doc) {
  if (doc >= max_doc) return std::unexpected(does_not_match(doc));
  return Explanation("AllQuery", 1.0f);
}

Result<Explanation> AllWeight::explain(const SegmentReader& reader, DocId doc) const {
  return all_documents_explanation(reader.max_doc(), doc);
}

Result<BoxedWeight> AllQuery::weight(const EnableScoring& /*scoring*/) const { return std::make_unique<AllWeight>(); }

}  // namespace teralith
