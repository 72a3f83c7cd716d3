// PhraseQuery: the documents in which terms of one field occur at given relative
// positions, exactly (slop 0) or with each step off by at most the slop, scored with BM25
// over the number of phrase occurrences in the document. The field must record positions.
//
// Offsets are the terms' positions within the phrase; a gap between offsets leaves
// positions that may hold any term, and equal offsets must fall on the same position.
//
// Thread safety: queries and weights are immutable; scorers belong to one thread.

#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "teralith/query/bm25.hpp"
#include "teralith/query/query.hpp"
#include "teralith/schema/term.hpp"

namespace teralith {

namespace query {
class PhraseScorer;
}

class PhraseQuery final : public Query {
 public:
  // The terms are ordered by offset (equal offsets keep their order). REQUIRES: two or
  // more terms, all of one field; stops the program otherwise.
  static PhraseQuery new_with_offset_and_slop(std::vector<std::pair<uint32_t, Term>> terms, uint32_t slop);
  static PhraseQuery new_with_offset(std::vector<std::pair<uint32_t, Term>> terms) {
    return new_with_offset_and_slop(std::move(terms), 0);
  }

  BoxedQuery box_clone() const override { return std::make_unique<PhraseQuery>(*this); }
  // "PhraseQuery { field: Field(0), phrase_terms: [(0, Term(...)), ...], slop: 0 }".
  std::string debug() const override;
  // SchemaError when the field records no positions.
  Result<BoxedWeight> weight(const EnableScoring& scoring) const override;
  void query_terms(QueryTermVisitor visitor) const override;

  Field field() const { return field_; }
  const std::vector<std::pair<uint32_t, Term>>& phrase_terms() const { return phrase_terms_; }
  uint32_t slop() const { return slop_; }

 private:
  PhraseQuery(Field field, std::vector<std::pair<uint32_t, Term>> terms, uint32_t slop)
      : field_(field), phrase_terms_(std::move(terms)), slop_(slop) {}
  Field field_;
  std::vector<std::pair<uint32_t, Term>> phrase_terms_;
  uint32_t slop_;
};

class PhraseWeight final : public Weight {
 public:
  PhraseWeight(std::vector<std::pair<uint32_t, Term>> terms, std::optional<Bm25Weight> similarity, uint32_t slop)
      : phrase_terms_(std::move(terms)), similarity_weight_(std::move(similarity)), slop_(slop) {}

  Result<BoxedScorer> scorer(const SegmentReader& reader, Score boost) const override;
  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
  // None when the segment lacks one of the terms.
  Result<std::unique_ptr<query::PhraseScorer>> phrase_scorer(const SegmentReader& reader, Score boost) const;

 private:
  std::vector<std::pair<uint32_t, Term>> phrase_terms_;
  std::optional<Bm25Weight> similarity_weight_;
  uint32_t slop_;
};

// "[(0, Term(...)), (1, Term(...))]".
std::string debug_phrase_terms(const std::vector<std::pair<uint32_t, Term>>& terms);
// Stable by offset; stops the program with `too_few` below `min_terms` terms and when the
// terms are not all of one field.
void sort_phrase_terms(std::vector<std::pair<uint32_t, Term>>& terms, size_t min_terms, const char* too_few);

}  // namespace teralith
