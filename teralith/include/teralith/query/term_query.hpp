// TermQuery: the documents whose field holds one exact term, scored with BM25. The leaf
// of almost every search, and (unscored) how the index writer finds the documents to
// delete for a term.
//
// Thread safety: immutable.

#pragma once

#include <memory>

#include "teralith/query/query.hpp"
#include "teralith/schema/index_record_option.hpp"

namespace teralith {

class TermWeight;

class TermQuery final : public Query {
 public:
  // `option`: what the postings are read with when scoring is enabled.
  TermQuery(Term term, IndexRecordOption option) : term_(std::move(term)), option_(option) {}

  BoxedQuery box_clone() const override { return std::make_unique<TermQuery>(term_, option_); }
  // "TermQuery(<term debug>)".
  std::string debug() const override;
  Result<BoxedWeight> weight(const EnableScoring& scoring) const override;
  void query_terms(QueryTermVisitor visitor) const override { visitor(term_, false); }

  // The term weight itself. SchemaError "Field \"name\" is not indexed." for a field
  // without postings.
  Result<std::unique_ptr<TermWeight>> specialized_weight(const EnableScoring& scoring) const;

  const Term& term() const { return term_; }
  IndexRecordOption index_record_option() const { return option_; }

 private:
  Term term_;
  IndexRecordOption option_;
};

}  // namespace teralith
