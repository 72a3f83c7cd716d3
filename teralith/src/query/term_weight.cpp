/*
 * Answers a single-term query on one segment. The work starts in term_scorer, which sorts the
 * segment into no match, all documents or a real postings scorer; just the count on a segment
 * without deletes goes around it. Callers test the scorer first and all_docs second: at most one
 * of the two is set, and neither set means an empty result rather than an error.
 */
#include "query/term_weight.hpp"

#include "index/inverted_index_reader.hpp"
#include "query/block_wand.hpp"
#include "teralith/query/all_query.hpp"
#include "teralith/query/empty_query.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
Result<TermWeight::SegmentScorer> TermWeight::term_scorer(const SegmentReader& reader, Score boost) const {
  const std::shared_ptr<const InvertedIndexReader> inverted = FW_TRY(reader.inverted_index(term_.field()));
  const std::optional<TermInfo> info = FW_TRY(inverted->get_term_info(term_));
  if (!info) return SegmentScorer{};
  // A doc_freq equal to max_doc means the postings would list every document, so they need not be
  // read. With scoring on the shortcut is not taken, since the scorer still has to supply a score
  // for each document.
  if (!scoring_enabled_ && info->doc_freq == reader.max_doc()) return SegmentScorer{nullptr, true, reader.max_doc()};
  SegmentPostings postings = FW_TRY(inverted->read_postings_from_terminfo(*info, option_));
  std::optional<FieldNormReader> fieldnorms;
  if (scoring_enabled_) {
    fieldnorms = FW_TRY(reader.fieldnorms_readers().get_field(term_.field()));
  }
  // With scoring off, or when the field has no norms, each document gets the same norm of 1, so
  // TermScorer has a norm reader in either case.
  if (!fieldnorms) fieldnorms = FieldNormReader::constant(reader.max_doc(), 1);
  const float segment_average =
      static_cast<float>(inverted->total_num_tokens()) / static_cast<float>(reader.max_doc());
  return SegmentScorer{std::make_unique<TermScorer>(std::move(postings), std::move(*fieldnorms),
                                                    similarity_.boost_by(boost), segment_average)};
}

Result<BoxedScorer> TermWeight::scorer(const SegmentReader& reader, Score boost) const {
  SegmentScorer s = FW_TRY(term_scorer(reader, boost));
  if (s.scorer) return std::move(s.scorer);
  if (s.all_docs) return std::make_unique<AllScorer>(s.max_doc);
  return empty_scorer();
}

Result<uint32_t> TermWeight::count(const SegmentReader& reader) const {
  // Without an alive bitset the term's doc_freq is already the answer and no postings are read.
  // With one, that figure could include deleted documents, so the base class counts through the
  // scorer instead.
  if (!reader.alive_bitset()) {
    const std::shared_ptr<const InvertedIndexReader> inverted = FW_TRY(reader.inverted_index(term_.field()));
    return inverted->doc_freq(term_);
  }
  return Weight::count(reader);
}

Result<Explanation> TermWeight::explain(const SegmentReader& reader, DocId doc) const {
  SegmentScorer s = FW_TRY(term_scorer(reader, 1.0f));
  if (s.all_docs) return all_documents_explanation(s.max_doc, doc);
  // The null test has to come before the seek. A successful seek also leaves the scorer standing
  // on `doc`, which is what fieldnorm_id and term_freq report on just below.
  if (!s.scorer || s.scorer->seek(doc) != doc) return std::unexpected(does_not_match(doc));
  Explanation out = similarity_.explain(s.scorer->fieldnorm_id(), s.scorer->term_freq());
  out.add_context("Term=" + term_.debug().value_or(""));
  return out;
}

Result<void> TermWeight::for_each(const SegmentReader& reader, ForEachCallback callback) const {
  SegmentScorer s = FW_TRY(term_scorer(reader, 1.0f));
  if (TermScorer* t = s.scorer.get()) {
    for (DocId d = t->doc(); d != DOC_END; d = t->advance()) callback(d, t->score());
  } else if (s.all_docs) {
    for (DocId d = 0; d < s.max_doc; ++d) callback(d, 1.0f);
  }
  return {};
}

Result<void> TermWeight::for_each_no_score(const SegmentReader& reader, NoScoreCallback callback) const {
  SegmentScorer s = FW_TRY(term_scorer(reader, 1.0f));
  if (s.scorer) {
    for_each_docset_no_score(s.scorer->postings(), callback);
    // Damaged postings end early; deletes run through here and must not quietly miss
    // the documents past the damage.
    if (const auto& damage = s.scorer->postings().corruption()) return std::unexpected(*damage);
  } else if (s.all_docs) {
    AllScorer all(s.max_doc);
    for_each_docset_no_score(all, callback);
  }
  return {};
}

Result<void> TermWeight::for_each_pruning(Score threshold, const SegmentReader& reader,
                                          PruningCallback callback) const {
  SegmentScorer s = FW_TRY(term_scorer(reader, 1.0f));
  if (s.scorer) {
    block_wand_single(*s.scorer, threshold, callback);
  } else if (s.all_docs) {
    // all_docs is set only when scoring is off, and there is then no score to hold against the
    // threshold, so the call is refused rather than answered with made-up scores.
    return std::unexpected(
        TeralithError::invalid_argument("for each pruning should only be called if scoring is enabled"));
  }
  return {};
}

}  // namespace teralith
