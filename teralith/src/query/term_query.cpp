/*
 * Builds the weight for a single term, scored with BM25 when statistics are at hand and with a
 * constant otherwise. weight first looks for the unscored case that a column can answer, and
 * leaves the rest to specialized_weight, which returns the concrete TermWeight and fails for
 * fields that are not indexed.
 */
#include "teralith/query/term_query.hpp"

#include "query/term_weight.hpp"
#include "teralith/fastfield/fast_fields.hpp"
#include "teralith/query/range_query.hpp"
#include "teralith_common/debug_text.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

std::string TermQuery::debug() const { return "TermQuery(" + term_.debug().value_or("") + ")"; }

Result<std::unique_ptr<TermWeight>> TermQuery::specialized_weight(const EnableScoring& scoring) const {
  const FieldEntry& entry = scoring.schema().get_field_entry(term_.field());
  if (!entry.field_type().is_indexed()) {
    return std::unexpected(
        TeralithError::schema_error("Field " + common::debug_quoted(entry.name()) + " is not indexed."));
  }
  if (const Bm25StatisticsProvider* statistics = scoring.statistics()) {
    Bm25Weight similarity = FW_TRY(Bm25Weight::for_terms(*statistics, std::span<const Term>(&term_, 1)));
    return std::make_unique<TermWeight>(term_, option_, std::move(similarity), true);
  }
  // Without statistics the requested record option is replaced by Basic, as term frequencies would
  // serve no score.
  return std::make_unique<TermWeight>(term_, IndexRecordOption::Basic,
                                      Bm25Weight::create(Explanation("<no score>", 1.0f), 1.0f), false);
}

Result<BoxedWeight> TermQuery::weight(const EnableScoring& scoring) const {
  // Counting and deleting need no scores, so a fast field without postings can still answer
  // through its column: a range holding just this value.
  const FieldType& type = scoring.schema().get_field_entry(term_.field()).field_type();
  // Facets are kept out because RangeQuery sends them to the term dictionary, not to the column.
  if (!scoring.is_scoring_enabled() && term_.typ() != TermType::Facet && !type.is_indexed() &&
      fast_field_column(type).first) {
    return RangeQuery(BoundsRange<Term>{Bound<Term>::included(term_), Bound<Term>::included(term_)}).weight(scoring);
  }
  std::unique_ptr<TermWeight> w = FW_TRY(specialized_weight(scoring));
  return w;
}

}  // namespace teralith
