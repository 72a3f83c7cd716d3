/*
 * Supplies the default ways to run a Weight over a segment: each builds a scorer with boost 1 and
 * hands it to a free function that drives it to the end. A scorer already stands on its first
 * document when it is built, so the loops read doc() before the first advance().
 */
#include "teralith/query/weight.hpp"

#include <array>
#include <string>

#include "teralith_common/try.hpp"

namespace teralith {

TeralithError does_not_match(DocId doc) {
  return TeralithError::invalid_argument("Document #(" + std::to_string(doc) + ") does not match");
}

void for_each_scorer(Scorer& scorer, ForEachCallback callback) {
  for (DocId d = scorer.doc(); d != DOC_END; d = scorer.advance()) callback(d, scorer.score());
}

void for_each_docset_no_score(DocSet& docset, NoScoreCallback callback) {
  std::array<DocId, FILL_BUFFER_LEN> buffer{};
  for (;;) {
    const size_t n = docset.fill_buffer(buffer);
    // A short fill marks the end, so a match count that is an exact multiple of FILL_BUFFER_LEN
    // ends with an empty span. The buffer is reused, so a callback must not keep the span.
    callback(std::span<const DocId>(buffer.data(), n));
    if (n < FILL_BUFFER_LEN) return;
  }
}

void for_each_pruning_scorer(Scorer& scorer, Score threshold, PruningCallback callback) {
  for (DocId d = scorer.doc(); d != DOC_END; d = scorer.advance()) {
    const Score s = scorer.score();
    // A score equal to the threshold is passed over. The callback returns the threshold for the
    // documents that follow: if it answers 2.5 to a score of 3, a later 2.5 is skipped.
    if (s > threshold) threshold = callback(d, s);
  }
}

uint32_t count_alive(DocSet& docset, const SegmentReader& reader) {
  if (const auto& alive = reader.alive_bitset()) return docset.count(*alive);
  return docset.count_including_deleted();
}

Result<uint32_t> Weight::count(const SegmentReader& reader) const {
  BoxedScorer s = FW_TRY(scorer(reader, 1.0f));
  return count_alive(*s, reader);
}

Result<void> Weight::for_each(const SegmentReader& reader, ForEachCallback callback) const {
  BoxedScorer s = FW_TRY(scorer(reader, 1.0f));
  for_each_scorer(*s, callback);
  return {};
}

Result<void> Weight::for_each_no_score(const SegmentReader& reader, NoScoreCallback callback) const {
  BoxedScorer s = FW_TRY(scorer(reader, 1.0f));
  for_each_docset_no_score(*s, callback);
  return {};
}

Result<void> Weight::for_each_pruning(Score threshold, const SegmentReader& reader, PruningCallback callback) const {
  BoxedScorer s = FW_TRY(scorer(reader, 1.0f));
  for_each_pruning_scorer(*s, threshold, callback);
  return {};
}

}  // namespace teralith
