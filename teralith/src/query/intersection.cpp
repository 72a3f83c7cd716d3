/*
 * Turns a list of clause scorers into one scorer. Sorting and alignment must come before an
 * Intersection is built, since its constructor relies on both without checking; the two cheapest
 * scorers then lead.
 */
#include "query/intersection.hpp"

#include "query/term_scorer.hpp"
#include "teralith/query/empty_query.hpp"

namespace teralith {

BoxedScorer intersect_scorers(std::vector<BoxedScorer> scorers, uint32_t num_docs) {
  if (scorers.empty()) return empty_scorer();
  if (scorers.size() == 1) return std::move(scorers.front());
  using Boxed = Intersection<BoxedScorer, BoxedScorer>;
  Boxed::sort_by_cost(scorers);
  if (Boxed::align_list(scorers) == DOC_END) return empty_scorer();
  std::vector<BoxedScorer> others;
  for (size_t i = 2; i < scorers.size(); ++i) others.push_back(std::move(scorers[i]));
  // Both leads share one template type, so they are unboxed only when both are term scorers; a
  // single one stays boxed.
  auto* left = dynamic_cast<TermScorer*>(scorers[0].get());
  auto* right = dynamic_cast<TermScorer*>(scorers[1].get());
  if (left != nullptr && right != nullptr) {
    return std::make_unique<Intersection<TermScorer, BoxedScorer>>(std::move(*left), std::move(*right),
                                                                   std::move(others), num_docs);
  }
  return std::make_unique<Boxed>(std::move(scorers[0]), std::move(scorers[1]), std::move(others), num_docs);
}

}  // namespace teralith
