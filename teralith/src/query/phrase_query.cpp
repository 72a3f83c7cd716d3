/*
 * Turns a list of terms with relative offsets into a weight and then into one PhraseScorer per
 * segment. The query sorts and checks its terms once at construction, and weight() checks the
 * field for positions before it gathers BM25 statistics. The helpers that sort and print the terms
 * also serve the phrase prefix query. phrase_scorer is the shared step behind scorer() and
 * explain(), and it returns null when the segment lacks one of the terms.
 */
#include "teralith/query/phrase_query.hpp"

#include <algorithm>

#include "heldbytes/panic.hpp"
#include "query/phrase_scorer.hpp"
#include "teralith/query/empty_query.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

namespace {

std::vector<Term> terms_only(const std::vector<std::pair<uint32_t, Term>>& terms) {
  std::vector<Term> out;
  out.reserve(terms.size());
  // A term that occurs twice in the phrase stays twice in the list.
  for (const auto& [offset, term] : terms) out.push_back(term);
  return out;
}

}  // namespace

void sort_phrase_terms(std::vector<std::pair<uint32_t, Term>>& terms, size_t min_terms, const char* too_few) {
  if (terms.size() < min_terms) heldbytes::panic(too_few);
  // Stable, so terms given at the same offset keep their order. Later code relies on the sort: the
  // prefix query takes the last element as its prefix.
  std::stable_sort(terms.begin(), terms.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [offset, term] : terms) {
    // One field is enough to compare with: the weights take the field norms from a single term and
    // use them for the whole phrase.
    if (term.field() != terms.front().second.field()) {
      heldbytes::panic("All terms from a phrase query must belong to the same field");
    }
  }
}

std::string debug_phrase_terms(const std::vector<std::pair<uint32_t, Term>>& terms) {
  std::string out = "[";
  for (size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) out += ", ";
    out += "(" + std::to_string(terms[i].first) + ", " + terms[i].second.debug().value_or("Term(?)") + ")";
  }
  return out + "]";
}

PhraseQuery PhraseQuery::new_with_offset_and_slop(std::vector<std::pair<uint32_t, Term>> terms, uint32_t slop) {
  sort_phrase_terms(terms, 2, "A phrase query is required to have strictly more than one term.");
  const Field field = terms.front().second.field();
  return PhraseQuery(field, std::move(terms), slop);
}

std::string PhraseQuery::debug() const {
  return "PhraseQuery { field: " + field_.debug() + ", phrase_terms: " + debug_phrase_terms(phrase_terms_) +
         ", slop: " + std::to_string(slop_) + " }";
}

Result<BoxedWeight> PhraseQuery::weight(const EnableScoring& scoring) const {
  FW_TRY(query::check_phrase_positions(scoring.schema(), field_));
  std::optional<Bm25Weight> similarity;
  // Without scoring the weight stays empty, which later lets the scorer stop at the first
  // occurrence in a document instead of counting them.
  if (scoring.is_scoring_enabled()) {
    similarity = FW_TRY(Bm25Weight::for_terms(*scoring.statistics(), terms_only(phrase_terms_)));
  }
  return std::make_unique<PhraseWeight>(phrase_terms_, std::move(similarity), slop_);
}

void PhraseQuery::query_terms(QueryTermVisitor visitor) const {
  for (const auto& [offset, term] : phrase_terms_) visitor(term, true);
}

Result<std::unique_ptr<query::PhraseScorer>> PhraseWeight::phrase_scorer(const SegmentReader& reader,
                                                                         Score boost) const {
  std::optional<Bm25Weight> weight;
  if (similarity_weight_) weight = similarity_weight_->boost_by(boost);
  // Any term would do, since sort_phrase_terms stops the program when the fields differ.
  const Field field = phrase_terms_.front().second.field();
  FieldNormReader fieldnorms = FW_TRY(query::phrase_fieldnorms(reader, field, weight.has_value()));
  auto postings = FW_TRY(query::phrase_postings(reader, phrase_terms_));
  if (!postings) return std::unique_ptr<query::PhraseScorer>();
  // The extra offset of 0 leaves the aligned positions on the phrase's last term.
  return std::make_unique<query::PhraseScorer>(std::move(*postings), std::move(weight), std::move(fieldnorms), slop_,
                                               0);
}

Result<BoxedScorer> PhraseWeight::scorer(const SegmentReader& reader, Score boost) const {
  auto scorer = FW_TRY(phrase_scorer(reader, boost));
  // A missing term is an ordinary outcome for a segment, so it becomes a scorer without documents
  // and not an error.
  if (!scorer) return empty_scorer();
  return scorer;
}

Result<Explanation> PhraseWeight::explain(const SegmentReader& reader, DocId doc) const {
  auto scorer = FW_TRY(phrase_scorer(reader, 1.0f));
  // Built with a boost of 1, so the explained score leaves out a boost given to scorer(). A seek
  // that lands elsewhere means that the document does not hold the phrase.
  if (!scorer || scorer->seek(doc) != doc) return std::unexpected(does_not_match(doc));
  Explanation explanation("Phrase Scorer", scorer->score());
  if (similarity_weight_) explanation.add_detail(similarity_weight_->explain(scorer->fieldnorm_id(), scorer->phrase_count()));
  return explanation;
}

}  // namespace teralith
