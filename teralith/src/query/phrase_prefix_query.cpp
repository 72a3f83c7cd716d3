/*
 * Finds documents holding a run of terms whose last word is known just by its beginning, by
 * expanding that beginning through the segment's term dictionary. Construction sorts the terms and
 * splits off the one with the largest offset as the prefix. weight() then picks a plan: a plain
 * dictionary range when no other term remains, otherwise a PhrasePrefixWeight that compares
 * positions. For a segment, scorer() and explain() both go through phrase_prefix_scorer, where a
 * null pointer means that a phrase term is absent.
 */
#include "teralith/query/phrase_prefix_query.hpp"

#include "index/inverted_index_reader.hpp"
#include "query/phrase_prefix_scorer.hpp"
#include "teralith/query/empty_query.hpp"
#include "teralith/query/phrase_query.hpp"
#include "teralith/query/range_query.hpp"
#include "teralith/termdict/term_dictionary.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

namespace {

std::vector<uint8_t> key_of(const Term& term) {
  const auto v = term.serialized_value_bytes();
  return {v.begin(), v.end()};
}

}  // namespace

PhrasePrefixQuery PhrasePrefixQuery::new_with_offset(std::vector<std::pair<uint32_t, Term>> terms) {
  // After the sort the largest offset stands last, so offsets 2, 0, 1 make the term at 2 the
  // prefix. Among terms sharing the largest offset, the one given last is taken.
  sort_phrase_terms(terms, 1, "A phrase prefix query is required to have at least one term.");
  // Read before the move below: with a single term, front and back are the same element.
  const Field field = terms.front().second.field();
  std::pair<uint32_t, Term> prefix = std::move(terms.back());
  terms.pop_back();
  return PhrasePrefixQuery(field, std::move(terms), std::move(prefix));
}

std::string PhrasePrefixQuery::debug() const {
  return "PhrasePrefixQuery { field: " + field_.debug() + ", phrase_terms: " + debug_phrase_terms(phrase_terms_) +
         ", prefix: (" + std::to_string(prefix_.first) + ", " + prefix_.second.debug().value_or("Term(?)") +
         "), max_expansions: " + std::to_string(max_expansions_) + " }";
}

Result<BoxedWeight> PhrasePrefixQuery::weight(const EnableScoring& scoring) const {
  if (phrase_terms_.empty()) {
    // One word: the documents of its first completions in the dictionary.
    const std::vector<uint8_t> prefix = key_of(prefix_.second);
    // The range is half open, from the prefix itself up to this end. When there is no end key, the
    // range runs on to the end of the dictionary.
    const auto end = prefix_end(prefix);
    BoundsRange<std::vector<uint8_t>> bounds{Bound<std::vector<uint8_t>>::included(prefix),
                                             end ? Bound<std::vector<uint8_t>>::excluded(*end)
                                                 : Bound<std::vector<uint8_t>>::unbounded()};
    return std::make_unique<InvertedIndexRangeWeight>(field_, std::move(bounds), max_expansions_);
  }
  // Checked after the one-word case, which compares no positions and so also works on a field
  // indexed without them.
  FW_TRY(query::check_phrase_positions(scoring.schema(), field_));
  std::optional<Bm25Weight> similarity;
  if (scoring.is_scoring_enabled()) {
    // The BM25 weight is built from the complete terms; the prefix adds nothing to it.
    std::vector<Term> terms;
    for (const auto& [offset, term] : phrase_terms_) terms.push_back(term);
    similarity = FW_TRY(Bm25Weight::for_terms(*scoring.statistics(), terms));
  }
  return std::make_unique<PhrasePrefixWeight>(phrase_terms_, prefix_, std::move(similarity), max_expansions_);
}

void PhrasePrefixQuery::query_terms(QueryTermVisitor visitor) const {
  // The prefix is not reported, since it is the beginning of a word and not necessarily a term of
  // the index.
  for (const auto& [offset, term] : phrase_terms_) visitor(term, true);
}

Result<std::unique_ptr<query::PhrasePrefixScorer>> PhrasePrefixWeight::phrase_prefix_scorer(
    const SegmentReader& reader, Score boost) const {
  std::optional<Bm25Weight> weight;
  if (similarity_weight_) weight = similarity_weight_->boost_by(boost);
  const Term& prefix = prefix_.second;
  FieldNormReader fieldnorms = FW_TRY(query::phrase_fieldnorms(reader, prefix.field(), weight.has_value()));
  auto phrase = FW_TRY(query::phrase_postings(reader, phrase_terms_));
  if (!phrase) return std::unique_ptr<query::PhrasePrefixScorer>();

  const auto inverted_index = FW_TRY(reader.inverted_index(prefix.field()));
  const std::vector<uint8_t> key = key_of(prefix);
  TermStreamerBuilder builder = inverted_index->terms().range();
  builder.ge(key);
  if (const auto end = prefix_end(key)) builder.lt(*end);
  TermStreamer stream = FW_TRY(builder.into_stream());
  std::vector<SegmentPostings> suffixes;
  suffixes.reserve(max_expansions_);
  // Takes expansions in the order of the stream until the limit or the end of the range. With no
  // expansion the scorer is still built, but it matches no document.
  while (suffixes.size() < max_expansions_) {
    const bool more = FW_TRY(stream.advance());
    if (!more) break;
    SegmentPostings postings =
        FW_TRY(inverted_index->read_postings_from_terminfo(stream.value(), IndexRecordOption::WithFreqsAndPositions));
    suffixes.push_back(std::move(postings));
  }
  return std::make_unique<query::PhrasePrefixScorer>(std::move(*phrase), std::move(weight), std::move(fieldnorms),
                                                     std::move(suffixes), prefix_.first);
}

Result<BoxedScorer> PhrasePrefixWeight::scorer(const SegmentReader& reader, Score boost) const {
  auto scorer = FW_TRY(phrase_prefix_scorer(reader, boost));
  if (!scorer) return empty_scorer();
  return scorer;
}

Result<Explanation> PhrasePrefixWeight::explain(const SegmentReader& reader, DocId doc) const {
  auto scorer = FW_TRY(phrase_prefix_scorer(reader, 1.0f));
  // The seek may stop on a later match, so the document it lands on has to be compared with the
  // one asked for.
  if (!scorer || scorer->seek(doc) != doc) return std::unexpected(does_not_match(doc));
  Explanation explanation("Phrase Prefix Scorer", scorer->score());
  if (similarity_weight_) {
    explanation.add_detail(similarity_weight_->explain(scorer->fieldnorm_id(), scorer->phrase_count()));
  }
  return explanation;
}

}  // namespace teralith
