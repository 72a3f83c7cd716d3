#pragma once

// PhraseScorer: the documents of one segment in which a sequence of terms occurs at given
// relative positions, exactly or with each step off by at most a slop, scored with BM25
// over the number of occurrences. The terms' postings are intersected, rarest first, and
// positions are compared only in the documents all of them hold.
//
// Positions are aligned: term t's position p reads as p + max_offset − offset(t), so in an
// exact occurrence every term reads the same number. Matching walks the terms in the
// intersection's order (by document frequency), not in phrase order; with a slop the slop
// used so far accumulates from step to step, so the outcome depends on that order.
//
// Damaged position data makes a document not match (the postings were checked when read).
//
// Thread safety: one thread.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "postings/segment_postings.hpp"
#include "query/intersection.hpp"
#include "teralith/fieldnorm/fieldnorm.hpp"
#include "teralith/query/bm25.hpp"
#include "teralith/query/scorer.hpp"

namespace teralith {

class SegmentReader;

namespace query {

// A term's postings with the offset added to every position read from them.
class OffsetPostings final : public DocSet {
 public:
  OffsetPostings(SegmentPostings postings, uint32_t offset) : postings_(std::move(postings)), offset_(offset) {}

  DocId advance() override { return postings_.advance(); }
  DocId seek(DocId target) override { return postings_.seek(target); }
  SeekExactResult seek_exact(DocId target) override { return postings_.seek_exact(target); }
  DocId doc() const override { return postings_.doc(); }
  uint32_t size_hint() const override { return postings_.size_hint(); }
  uint64_t cost() const override { return postings_.cost(); }
  // The current document's positions plus the offset; false when they are damaged.
  bool positions(std::vector<uint32_t>& out) { return postings_.positions_with_offset(offset_, out).has_value(); }

 private:
  SegmentPostings postings_;
  uint32_t offset_;
};

// Keeps in `left` (and `left_slops`) the positions of `right` that lie within `slop` of a
// left position, adding the slop each used (collecting), or only counts the pairs.
uint32_t intersect_positions_with_slop(std::vector<uint32_t>& left, std::vector<uint8_t>& left_slops,
                                       const std::vector<uint32_t>& right, uint32_t slop, bool collecting,
                                       std::vector<uint32_t>& positions_buffer, std::vector<uint8_t>& slops_buffer);

// The number of values common to two ascending lists (or whether there is one).
uint32_t count_common(const std::vector<uint32_t>& left, const std::vector<uint32_t>& right, bool stop_at_first);

class PhraseScorer final : public Scorer {
 public:
  // `terms` in phrase order with their offsets; `weight` already boosted (none when
  // scoring is disabled). The phrase-prefix scorer passes an extra offset of 1 so that
  // aligned positions point just after the phrase.
  PhraseScorer(std::vector<std::pair<uint32_t, SegmentPostings>> terms, std::optional<Bm25Weight> weight,
               FieldNormReader fieldnorms, uint32_t slop, uint32_t extra_offset);

  DocId advance() override;
  DocId seek(DocId target) override;
  SeekExactResult seek_exact(DocId target) override;
  DocId doc() const override { return intersection_.doc(); }
  uint32_t size_hint() const override;
  uint64_t cost() const override;
  Score score() override;

  uint32_t phrase_count() const { return phrase_count_; }
  uint8_t fieldnorm_id() const { return fieldnorms_.fieldnorm_id(doc()); }
  // The aligned positions of the complete exact phrase in the current document (after a
  // match was tested there).
  const std::vector<uint32_t>& exact_phrase_positions();

 private:
  bool phrase_match();
  bool load_positions(size_t member, std::vector<uint32_t>& out);
  OffsetPostings& member(size_t i);
  uint32_t count_last_step();
  bool any_last_pair();
  uint32_t estimate() const;

  // Ordered by document frequency, rarest first.
  Intersection<OffsetPostings, OffsetPostings> intersection_;
  uint32_t num_terms_;
  std::vector<uint32_t> left_positions_;
  std::vector<uint32_t> right_positions_;
  std::vector<uint8_t> left_slops_;
  std::vector<uint32_t> positions_buffer_;
  std::vector<uint8_t> slops_buffer_;
  uint32_t phrase_count_ = 0;
  FieldNormReader fieldnorms_;
  std::optional<Bm25Weight> weight_;
  uint32_t slop_;
};

// What the phrase and phrase-prefix weights share per segment.
// The field's norms when scoring (a constant norm of 1 for every document otherwise, or
// when the field keeps none).
Result<FieldNormReader> phrase_fieldnorms(const SegmentReader& reader, Field field, bool scoring);
// The postings with positions of every term, in order; none when the segment lacks one.
Result<std::optional<std::vector<std::pair<uint32_t, SegmentPostings>>>> phrase_postings(
    const SegmentReader& reader, const std::vector<std::pair<uint32_t, Term>>& terms);
// SchemaError unless the field is a text or JSON field indexed with positions.
Result<void> check_phrase_positions(const Schema& schema, Field field);

}  // namespace query
}  // namespace teralith
