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
  if (!info) return SegmentScorer(Absent{});
  if (!scoring_enabled_ && info->doc_freq == reader.max_doc()) return SegmentScorer(AllDocs{reader.max_doc()});
  SegmentPostings postings = FW_TRY(inverted->read_postings_from_terminfo(*info, option_));
  std::optional<FieldNormReader> fieldnorms;
  if (scoring_enabled_) {
    fieldnorms = FW_TRY(reader.fieldnorms_readers().get_field(term_.field()));
  }
  if (!fieldnorms) fieldnorms = FieldNormReader::constant(reader.max_doc(), 1);
  const float segment_average =
      static_cast<float>(inverted->total_num_tokens()) / static_cast<float>(reader.max_doc());
  return SegmentScorer(std::in_place_type<TermScorer>, std::move(postings), std::move(*fieldnorms),
                       similarity_.boost_by(boost), segment_average);
}

Result<BoxedScorer> TermWeight::scorer(const SegmentReader& reader, Score boost) const {
  SegmentScorer s = FW_TRY(term_scorer(reader, boost));
  if (auto* t = std::get_if<TermScorer>(&s)) return std::make_unique<TermScorer>(std::move(*t));
  if (const auto* a = std::get_if<AllDocs>(&s)) return std::make_unique<AllScorer>(a->max_doc);
  return std::make_unique<EmptyScorer>();
}

Result<uint32_t> TermWeight::count(const SegmentReader& reader) const {
  if (!reader.alive_bitset()) {
    const std::shared_ptr<const InvertedIndexReader> inverted = FW_TRY(reader.inverted_index(term_.field()));
    return inverted->doc_freq(term_);
  }
  return Weight::count(reader);
}

Result<Explanation> TermWeight::explain(const SegmentReader& reader, DocId doc) const {
  SegmentScorer s = FW_TRY(term_scorer(reader, 1.0f));
  if (const auto* a = std::get_if<AllDocs>(&s)) return all_documents_explanation(a->max_doc, doc);
  auto* t = std::get_if<TermScorer>(&s);
  if (t == nullptr || t->seek(doc) != doc) return std::unexpected(does_not_match(doc));
  Explanation out = similarity_.explain(t->fieldnorm_id(), t->term_freq());
  out.add_context("Term=" + term_.debug().value_or(""));
  return out;
}

Result<void> TermWeight::for_each(const SegmentReader& reader, ForEachCallback callback) const {
  SegmentScorer s = FW_TRY(term_scorer(reader, 1.0f));
  if (auto* t = std::get_if<TermScorer>(&s)) {
    for (DocId d = t->doc(); d != DOC_END; d = t->advance()) callback(d, t->score());
  } else if (const auto* a = std::get_if<AllDocs>(&s)) {
    for (DocId d = 0; d < a->max_doc; ++d) callback(d, 1.0f);
  }
  return {};
}

Result<void> TermWeight::for_each_no_score(const SegmentReader& reader, NoScoreCallback callback) const {
  SegmentScorer s = FW_TRY(term_scorer(reader, 1.0f));
  if (auto* t = std::get_if<TermScorer>(&s)) {
    for_each_docset_no_score(t->postings(), callback);
  } else if (const auto* a = std::get_if<AllDocs>(&s)) {
    AllScorer all(a->max_doc);
    for_each_docset_no_score(all, callback);
  }
  return {};
}

Result<void> TermWeight::for_each_pruning(Score threshold, const SegmentReader& reader,
                                          PruningCallback callback) const {
  SegmentScorer s = FW_TRY(term_scorer(reader, 1.0f));
  if (auto* t = std::get_if<TermScorer>(&s)) {
    block_wand_single(*t, threshold, callback);
  } else if (std::holds_alternative<AllDocs>(s)) {
    return std::unexpected(
        TeralithError::invalid_argument("for each pruning should only be called if scoring is enabled"));
  }
  return {};
}

}  // namespace teralith
