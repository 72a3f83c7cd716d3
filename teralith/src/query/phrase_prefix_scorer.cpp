/*
 * Walks the documents of the phrase part and keeps those where an expansion of the prefix stands
 * at the right position. The phrase part is either one term's postings or a PhraseScorer, and both
 * deliver positions shifted onto a common scale. Moves end in matches_prefix, which pulls the
 * expansions forward to the current document and counts the hits.
 */
#include "query/phrase_prefix_scorer.hpp"

#include <algorithm>

#include "heldbytes/panic.hpp"

namespace teralith::query {

PhrasePrefixScorer::PhrasePrefixScorer(std::vector<std::pair<uint32_t, SegmentPostings>> phrase,
                                       std::optional<Bm25Weight> weight, FieldNormReader fieldnorms,
                                       std::vector<SegmentPostings> suffixes, uint32_t prefix_offset)
    : suffixes_(std::move(suffixes)), fieldnorms_(fieldnorms) {
  if (phrase.empty()) heldbytes::panic("PhrasePrefixScorer must have at least two terms");
  uint32_t max_offset = prefix_offset;
  for (const auto& [offset, postings] : phrase) max_offset = std::max(max_offset, offset);
  single_positions_.reserve(100);
  buffer_.reserve(100);
  if (phrase.size() == 1) {
    // A term at offset 0 with the prefix at 1 is shifted by 1: its position 4 reads as 5, which is
    // where the expansion has to be.
    single_offset_ = prefix_offset - phrase.front().first;
    single_.emplace(std::move(phrase.front().second));
  } else {
    phrase_ = std::make_unique<PhraseScorer>(std::move(phrase), std::move(weight), std::move(fieldnorms), 0, 1);
  }
  suffix_offset_ = max_offset - prefix_offset;
  // The scorer must start on a real match or at the end, so a first document without an expansion
  // is skipped here.
  if (doc() != DOC_END && !matches_prefix()) advance();
}

DocId PhrasePrefixScorer::doc() const { return single_ ? single_->doc() : phrase_->doc(); }

const std::vector<uint32_t>& PhrasePrefixScorer::phrase_positions() {
  if (!single_) return phrase_->exact_phrase_positions();
  // An empty list means that the current document's positions are not read yet. Whatever leaves
  // the document must clear the list, or the old positions would be matched against the new one.
  if (single_positions_.empty() && !single_->positions_with_offset(single_offset_, single_positions_)) {
    single_positions_.clear();
  }
  return single_positions_;
}

bool PhrasePrefixScorer::matches_prefix() {
  const DocId current = doc();
  const std::vector<uint32_t>& positions = phrase_positions();
  uint32_t count = 0;
  for (auto& suffix : suffixes_) {
    // Postings move forward only, so an expansion already past this document is left where it is
    // for a later one.
    if (suffix.doc() > current) continue;
    if (suffix.seek(current) != current || positions.empty()) continue;
    if (!suffix.positions_with_offset(suffix_offset_, buffer_)) continue;
    // Hits add up over the expansions: phrase positions 5 and 9, with one expansion at 5 and
    // another at 9, give 2.
    count += count_common(positions, buffer_, false);
  }
  phrase_count_ = count;
  return count > 0;
}

DocId PhrasePrefixScorer::advance_phrase() {
  if (!single_) return phrase_->advance();
  single_positions_.clear();
  return single_->advance();
}

DocId PhrasePrefixScorer::advance() {
  while (true) {
    const DocId d = advance_phrase();
    if (d == DOC_END || matches_prefix()) return d;
  }
}

DocId PhrasePrefixScorer::seek(DocId target) {
  DocId d;
  if (single_) {
    const DocId before = single_->doc();
    d = single_->seek(target);
    // When the seek did not move, the cached positions still belong to this document and are kept.
    if (d != before) single_positions_.clear();
  } else {
    d = phrase_->seek(target);
  }
  if (d == DOC_END || matches_prefix()) return d;
  return advance();
}

SeekExactResult PhrasePrefixScorer::seek_exact(DocId target) {
  if (target >= DOC_END) return {false, target};
  if (doc() < target) {
    if (single_) {
      single_positions_.clear();
      single_->seek(target);
    } else {
      phrase_->seek(target);
    }
  }
  const DocId d = doc();
  if (d != target) return {false, d};
  if (matches_prefix()) return {true, target};
  // The phrase is here but no expansion follows, so the next document that could match is at least
  // target + 1; it is not searched for.
  return {false, target + 1};
}

uint32_t PhrasePrefixScorer::size_hint() const { return single_ ? single_->size_hint() : phrase_->size_hint(); }

Score PhrasePrefixScorer::score() {
  // The several-term score rests on the PhraseScorer's own count, which includes occurrences not
  // followed by an expansion; phrase_count_ does not enter it.
  if (!single_) return phrase_->score();
  return single_positions_.empty() ? 0.0f : 1.0f;
}

}  // namespace teralith::query
