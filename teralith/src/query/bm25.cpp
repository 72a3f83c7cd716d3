/*
 * Computes the numbers behind BM25 scoring: the inverse document frequency of terms, a table of
 * length norms indexed by field-norm id, and an upper bound on a term's score. The factories
 * gather counts, turn them into an idf with or without a stored explanation, and pass it to the
 * constructor, which folds idf and K1 + 1 into one weight and builds the table. Scoring then needs
 * a lookup and a division per document. Explanations recompute the same product step by step.
 */
#include "teralith/query/bm25.hpp"

#include <cmath>
#include <string>

#include "teralith/fieldnorm/fieldnorm.hpp"
#include "teralith_common/try.hpp"
#include "heldbytes/panic.hpp"

namespace teralith {

namespace {

// Must stay equal to K1 + 1: it is multiplied into every weight, and explain() reports it as that
// factor.
constexpr float kK1PlusOne = 2.2f;
// The largest term frequency a bound needs: the last length of the norm table.
constexpr uint32_t kMaxTermFreqForBound = 2013265944;

// Guards the unsigned subtraction in idf(), which would wrap to a huge count if doc_freq were
// larger. Equal counts pass: a term may occur in all documents.
void check_counts(uint64_t doc_freq, uint64_t total_num_docs) {
  // Both counts come from the same segments, so this only fails on a broken caller.
  if (total_num_docs < doc_freq) {
    heldbytes::panic(std::to_string(total_num_docs) + " >= " + std::to_string(doc_freq));
  }
}

Explanation idf_explanation(uint64_t doc_freq, uint64_t total_num_docs) {
  Explanation out("idf, computed as log(1 + (N - n + 0.5) / (n + 0.5))", idf(doc_freq, total_num_docs));
  out.add_detail(Explanation("n, number of docs containing this term", static_cast<float>(doc_freq)));
  out.add_detail(Explanation("N, total number of docs", static_cast<float>(total_num_docs)));
  return out;
}

// Precomputes the part of the denominator that depends only on field length. A length equal to the
// average gives exactly K1 up to rounding, shorter fields less, longer ones more. An average of 0
// produces infinities or NaN, not a trap.
std::shared_ptr<const std::array<float, 256>> norm_cache(float average_fieldnorm) {
  auto cache = std::make_shared<std::array<float, 256>>();
  for (size_t id = 0; id < 256; ++id) {
    const float dl = static_cast<float>(FIELD_NORMS_TABLE[id]);
    (*cache)[id] = ((dl * B) / average_fieldnorm + (1.0f - B)) * K1;
  }
  return cache;
}

}  // namespace

// With N = 10 and n = 2 this is ln(1 + 8.5 / 2.5) = ln 4.4, about 1.48. Adding 1 inside the
// logarithm keeps the result from going negative even when every document holds the term.
float idf(uint64_t doc_freq, uint64_t total_num_docs) {
  check_counts(doc_freq, total_num_docs);
  const float x = (static_cast<float>(total_num_docs - doc_freq) + 0.5f) /
                  (static_cast<float>(doc_freq) + 0.5f);
  return std::log(x + 1.0f);
}

Bm25Weight::Bm25Weight(std::optional<Explanation> idf_explain, float idf_value, float average_fieldnorm)
    : idf_explain_(std::move(idf_explain)),
      cache_(norm_cache(average_fieldnorm)),
      weight_(idf_value * kK1PlusOne),
      average_fieldnorm_(average_fieldnorm) {}

Bm25Weight Bm25Weight::create(Explanation idf_explain, float average_fieldnorm) {
  // Read before the move on the next line: argument evaluation order is unspecified, so reading it
  // inside the call could see a moved-from explanation.
  const float idf_value = idf_explain.value();
  return Bm25Weight(std::move(idf_explain), idf_value, average_fieldnorm);
}

Bm25Weight Bm25Weight::for_one_term(uint64_t doc_freq, uint64_t total_num_docs, float average_fieldnorm) {
  return create(idf_explanation(doc_freq, total_num_docs), average_fieldnorm);
}

Bm25Weight Bm25Weight::for_one_term_without_explain(uint64_t doc_freq, uint64_t total_num_docs,
                                                    float average_fieldnorm) {
  return Bm25Weight(std::nullopt, idf(doc_freq, total_num_docs), average_fieldnorm);
}

// Treats several terms as one unit whose idf is the sum of theirs, a repeated term counting each
// time. An empty list or mixed fields panics, while a failing statistics lookup is returned as an
// error.
Result<Bm25Weight> Bm25Weight::for_terms(const Bm25StatisticsProvider& statistics,
                                         std::span<const Term> terms) {
  if (terms.empty()) heldbytes::panic("Bm25 requires at least one term");
  const Field field = terms.front().field();
  for (const Term& term : terms) {
    if (term.field() != field) heldbytes::panic("All terms must belong to the same field.");
  }
  const uint64_t total_num_tokens = FW_TRY(statistics.total_num_tokens(field));
  const uint64_t total_num_docs = FW_TRY(statistics.total_num_docs());
  const float average = static_cast<float>(total_num_tokens) / static_cast<float>(total_num_docs);
  // One term takes the route that keeps n and N as details of the explanation; the sum below has a
  // single bare value.
  if (terms.size() == 1) {
    const uint64_t doc_freq = FW_TRY(statistics.doc_freq(terms.front()));
    return for_one_term(doc_freq, total_num_docs, average);
  }
  float sum = 0.0f;
  for (const Term& term : terms) {
    const uint64_t doc_freq = FW_TRY(statistics.doc_freq(term));
    sum += idf(doc_freq, total_num_docs);
  }
  return create(Explanation("idf", sum), average);
}

Bm25Weight Bm25Weight::boost_by(float boost) const {
  // The copy shares the immutable norm table through its pointer, so boosting costs no rebuild.
  Bm25Weight out = *this;
  out.weight_ = weight_ * boost;
  return out;
}

// The score falls as the field grows, so the largest one belongs to the shortest field,
// not to id 255 (the longest): taking 255 would bound nothing, and block-WAND would then
// skip documents that belong in the top k. Norm entries that are not numbers (a field
// without tokens) are passed over.
float Bm25Weight::max_score() const {
  float best = 0.0f;
  for (size_t id = 0; id < 256; ++id) {
    // The frequency factor t / (norm + t) rises with t, so the largest frequency gives each norm's
    // bound.
    best = std::fmax(best, score(static_cast<uint8_t>(id), kMaxTermFreqForBound));
  }
  return best;
}

Explanation Bm25Weight::explain(uint8_t fieldnorm_id, uint32_t term_freq) const {
  const float t = static_cast<float>(term_freq);
  // For a field of average length the norm is K1, so with K1 = 1.2 a frequency of 3 gives 3 / 4.2,
  // about 0.71. The factor stays below 1 for any positive norm, up to rounding.
  const float f = t / ((*cache_)[fieldnorm_id] + t);
  Explanation tf("freq / (freq + k1 * (1 - b + b * dl / avgdl))", f);
  tf.add_detail(Explanation("freq, occurrences of term within document", t));
  tf.add_detail(Explanation("k1, term saturation parameter", K1));
  tf.add_detail(Explanation("b, length normalization parameter", B));
  tf.add_detail(Explanation("dl, length of field", static_cast<float>(FIELD_NORMS_TABLE[fieldnorm_id])));
  tf.add_detail(Explanation("avgdl, average length of field", average_fieldnorm_));

  Explanation out("TermQuery, product of...", weight_ * f);
  out.add_detail(Explanation("(K1+1)", kK1PlusOne));
  if (idf_explain_) out.add_detail(*idf_explain_);
  out.add_detail(std::move(tf));
  return out;
}

}  // namespace teralith
