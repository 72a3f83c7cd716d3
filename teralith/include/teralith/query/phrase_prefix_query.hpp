// PhrasePrefixQuery: the documents in which an exact phrase is followed by a word that
// starts with a given prefix ("big data pro" finds "big data processing"). The prefix is
// expanded through the field's term dictionary into at most `max_expansions` terms per
// segment, in key order; later completions are ignored. Made from one term, the query is
// a constant-score match of the prefix's first completions.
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
class PhrasePrefixScorer;
}

class PhrasePrefixQuery final : public Query {
 public:
  static constexpr uint32_t DEFAULT_MAX_EXPANSIONS = 50;

  // The terms are ordered by offset (stable); the last one is the prefix. REQUIRES: at
  // least one term, all of one field; stops the program otherwise.
  static PhrasePrefixQuery new_with_offset(std::vector<std::pair<uint32_t, Term>> terms);

  BoxedQuery box_clone() const override { return std::make_unique<PhrasePrefixQuery>(*this); }
  std::string debug() const override;
  Result<BoxedWeight> weight(const EnableScoring& scoring) const override;
  // The phrase's terms; the prefix is not reported.
  void query_terms(QueryTermVisitor visitor) const override;

  void set_max_expansions(uint32_t max_expansions) { max_expansions_ = max_expansions; }
  Field field() const { return field_; }

 private:
  PhrasePrefixQuery(Field field, std::vector<std::pair<uint32_t, Term>> phrase, std::pair<uint32_t, Term> prefix)
      : field_(field), phrase_terms_(std::move(phrase)), prefix_(std::move(prefix)) {}
  Field field_;
  std::vector<std::pair<uint32_t, Term>> phrase_terms_;
  std::pair<uint32_t, Term> prefix_;
  uint32_t max_expansions_ = DEFAULT_MAX_EXPANSIONS;
};

class PhrasePrefixWeight final : public Weight {
 public:
  PhrasePrefixWeight(std::vector<std::pair<uint32_t, Term>> phrase, std::pair<uint32_t, Term> prefix,
                     std::optional<Bm25Weight> similarity, uint32_t max_expansions)
      : phrase_terms_(std::move(phrase)), prefix_(std::move(prefix)), similarity_weight_(std::move(similarity)),
        max_expansions_(max_expansions) {}

  Result<BoxedScorer> scorer(const SegmentReader& reader, Score boost) const override;
  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
  // None when the segment lacks a phrase term.
  Result<std::unique_ptr<query::PhrasePrefixScorer>> phrase_prefix_scorer(const SegmentReader& reader,
                                                                          Score boost) const;

 private:
  std::vector<std::pair<uint32_t, Term>> phrase_terms_;
  std::pair<uint32_t, Term> prefix_;
  std::optional<Bm25Weight> similarity_weight_;
  uint32_t max_expansions_;
};

}  // namespace teralith
