#pragma once

// PhrasePrefixScorer: the documents holding an exact phrase directly followed by one of
// the prefix's expansions. The phrase part is a single term's postings or a PhraseScorer
// whose aligned positions point just after the phrase; the expansions' postings only move
// forward, so each is read once per scorer.
//
// Thread safety: one thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "query/phrase_scorer.hpp"

namespace teralith::query {

class PhrasePrefixScorer final : public Scorer {
 public:
  // REQUIRES: at least one phrase term (stops the program otherwise).
  PhrasePrefixScorer(std::vector<std::pair<uint32_t, SegmentPostings>> phrase, std::optional<Bm25Weight> weight,
                     FieldNormReader fieldnorms, std::vector<SegmentPostings> suffixes, uint32_t prefix_offset);

  DocId advance() override;
  DocId seek(DocId target) override;
  SeekExactResult seek_exact(DocId target) override;
  DocId doc() const override;
  uint32_t size_hint() const override;
  uint64_t cost() const override { return size_hint(); }
  Score score() override;

  // Phrase followed by an expansion in the current document, counted into phrase_count().
  bool matches_prefix();
  uint32_t phrase_count() const { return phrase_count_; }
  uint8_t fieldnorm_id() const { return fieldnorms_.fieldnorm_id(doc()); }

 private:
  DocId advance_phrase();
  const std::vector<uint32_t>& phrase_positions();

  // The one-term form; `phrase_` holds the several-term form.
  std::optional<SegmentPostings> single_;
  uint32_t single_offset_ = 0;
  std::vector<uint32_t> single_positions_;
  std::unique_ptr<PhraseScorer> phrase_;
  std::vector<SegmentPostings> suffixes_;
  uint32_t suffix_offset_ = 0;
  uint32_t phrase_count_ = 0;
  std::vector<uint32_t> buffer_;
  FieldNormReader fieldnorms_;
};

}  // namespace teralith::query
