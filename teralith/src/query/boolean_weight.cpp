/*
 * Builds one scorer per clause for a segment, sorts them by occur and reduces them to the cheapest
 * equivalent combination. Clauses matching everything or nothing are resolved first; then the
 * Should part, the required part and the exclusion are layered in that order. The result is either
 * a bare list of term scorers, which pruning can pass to block-WAND, or a boxed scorer, and
 * callers needing a plain scorer box the list themselves.
 */
#include "query/boolean_weight.hpp"

#include <algorithm>

#include "query/block_wand.hpp"
#include "query/buffered_union.hpp"
#include "query/disjunction.hpp"
#include "query/exclusion.hpp"
#include "query/intersection.hpp"
#include "query/required_optional.hpp"
#include "teralith/query/all_query.hpp"
#include "teralith/query/empty_query.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
namespace {

template <class T>
bool holds(const BoxedScorer& s) {
  return dynamic_cast<const T*>(s.get()) != nullptr;
}

// Takes the scorers of type T out of the list, keeping the order of the rest; how many.
template <class T>
size_t remove_all_of(std::vector<BoxedScorer>& list) {
  // The partition has to be stable because scores are added in clause order, and f32 sums depend
  // on that order.
  const auto it = std::stable_partition(list.begin(), list.end(), [](const BoxedScorer& s) { return !holds<T>(s); });
  const auto n = static_cast<size_t>(list.end() - it);
  list.erase(it, list.end());
  return n;
}

// Gives a term list the form of an ordinary scorer, with the combiner C adding the scores; an
// already boxed one passes through.
template <class C>
BoxedScorer box_combined(CombinedScorer combined, uint32_t num_docs) {
  if (auto* boxed = std::get_if<BoxedScorer>(&combined)) return std::move(*boxed);
  return std::make_unique<BufferedUnionScorer<TermScorer, C>>(std::move(std::get<TermUnion>(combined)), num_docs);
}

// Expects at least one scorer. A single one is returned as it is, so even a lone term comes back
// boxed and not as a TermUnion.
template <class C>
CombinedScorer union_of_scorers(std::vector<BoxedScorer> scorers, uint32_t num_docs) {
  if (scorers.size() == 1) return std::move(scorers.front());
  const bool all_terms = std::all_of(scorers.begin(), scorers.end(), holds<TermScorer>);
  if (!all_terms) return std::make_unique<BufferedUnionScorer<BoxedScorer, C>>(std::move(scorers), num_docs);
  TermUnion terms;
  terms.reserve(scorers.size());
  // The cast holds because all_terms was checked above; the move takes the scorer out of its box
  // and leaves the box to be dropped.
  for (BoxedScorer& s : scorers) terms.push_back(std::move(static_cast<TermScorer&>(*s)));
  const bool all_freqs = std::all_of(terms.begin(), terms.end(), [](const TermScorer& t) { return t.reads_freqs(); });
  // Block-WAND is offered only when each term reads frequencies; one that does not sends the whole
  // list to the buffered union.
  if (all_freqs) return terms;
  return std::make_unique<BufferedUnionScorer<TermScorer, C>>(std::move(terms), num_docs);
}

// The intersection of the required scorers; an all-documents scorer when only removed
// all-documents scorers were required; nothing when nothing was.
BoxedScorer effective_must_scorer(std::vector<BoxedScorer> must, size_t removed_all, const SegmentReader& reader) {
  if (!must.empty()) return intersect_scorers(std::move(must), reader.num_docs());
  if (removed_all > 0) return std::make_unique<AllScorer>(reader.max_doc());
  return nullptr;
}

// Expects a non-empty must_not. A single forbidden scorer is held directly, a term even unboxed;
// several go in as a vector.
BoxedScorer exclude(BoxedScorer positive, std::vector<BoxedScorer> must_not) {
  if (must_not.size() == 1) {
    if (holds<TermScorer>(must_not.front())) {
      return std::make_unique<Exclusion<TermScorer>>(std::move(positive),
                                                      std::move(static_cast<TermScorer&>(*must_not.front())));
    }
    return std::make_unique<Exclusion<BoxedScorer>>(std::move(positive), std::move(must_not.front()));
  }
  return std::make_unique<Exclusion<std::vector<BoxedScorer>>>(std::move(positive), std::move(must_not));
}

struct Grouped {
  std::vector<BoxedScorer> should;
  std::vector<BoxedScorer> must;
  std::vector<BoxedScorer> must_not;
};

// The positive part when no Should scorer is required but some exist.
template <class C>
CombinedScorer optional_should(std::vector<BoxedScorer> should, std::vector<BoxedScorer> must, size_t must_all,
                               size_t should_all, bool scoring_enabled, const SegmentReader& reader) {
  CombinedScorer u = union_of_scorers<C>(std::move(should), reader.num_docs());
  BoxedScorer m = effective_must_scorer(std::move(must), must_all, reader);
  // With nothing that matches every document, a document still has to match at least one Should
  // scorer, although the minimum is 0.
  if (!m && should_all == 0) return u;
  // An all-documents clause is present here, so every document matches, and without scores the
  // other clauses change nothing.
  if (!m && !scoring_enabled) return std::make_unique<AllScorer>(reader.max_doc());
  if (!m) {
    // Uniting with an all-documents scorer keeps the documents no other clause matches, while
    // those that do match also get their clause scores.
    std::vector<BoxedScorer> children;
    children.push_back(box_combined<C>(std::move(u), reader.num_docs()));
    children.push_back(std::make_unique<AllScorer>(reader.max_doc()));
    return std::make_unique<BufferedUnionScorer<BoxedScorer, C>>(std::move(children), reader.num_docs());
  }
  // The required part alone decides which documents match; the optional one can only add to the
  // score, so it is dropped when scores are off.
  if (!scoring_enabled) return m;
  return std::make_unique<RequiredWithOptional<C>>(std::move(m), box_combined<C>(std::move(u), reader.num_docs()));
}

// Simplifies the groups, then picks a strategy from how many Should matches are still required.
// Each group keeps clause order throughout.
template <class C>
CombinedScorer combine(Grouped g, size_t minimum, bool scoring_enabled, const SegmentReader& reader) {
  const size_t must_all = remove_all_of<AllScorer>(g.must);
  // One required clause that matches nothing empties the whole intersection.
  if (remove_all_of<EmptyScorer>(g.must) > 0) return empty_scorer();
  const size_t should_all = remove_all_of<AllScorer>(g.should);
  // Scorers that match nothing can never count toward the minimum, so they must be gone before
  // num_should is taken.
  remove_all_of<EmptyScorer>(g.should);
  const size_t must_not_all = remove_all_of<AllScorer>(g.must_not);
  remove_all_of<EmptyScorer>(g.must_not);
  if (must_not_all > 0) return empty_scorer();
  // Each all-documents Should is a match every document already has: a minimum of 2 with one of
  // them leaves 1 to find. The comparison keeps the unsigned subtraction from wrapping.
  const size_t required = minimum > should_all ? minimum - should_all : 0;
  const size_t num_should = g.should.size();
  if (num_should < required) return empty_scorer();

  CombinedScorer positive = empty_scorer();
  std::optional<CombinedScorer> should_part;
  if (required == 1) {
    should_part = union_of_scorers<C>(std::move(g.should), reader.num_docs());
  } else if (required >= 2 && required < num_should) {
    should_part = CombinedScorer(std::make_unique<Disjunction<C>>(std::move(g.should), required));
  } else if (required >= 2 || num_should == 0) {
    // Reached when every remaining Should is needed, as with 3 of 3, or when none remain; the
    // first case is simply an intersection. All-documents scorers from both groups count as a
    // fallback, and if nothing positive exists, as with MustNot clauses alone, the result is
    // empty.
    for (BoxedScorer& s : g.should) g.must.push_back(std::move(s));
    BoxedScorer m = effective_must_scorer(std::move(g.must), must_all + should_all, reader);
    positive = m ? std::move(m) : empty_scorer();
  } else {
    positive = optional_should<C>(std::move(g.should), std::move(g.must), must_all, should_all, scoring_enabled, reader);
  }
  if (should_part) {
    // The minimum applies on top of the Must clauses, so both parts are intersected; without a
    // required part the Should part stands alone and may remain a TermUnion.
    BoxedScorer m = effective_must_scorer(std::move(g.must), must_all, reader);
    if (!m) {
      positive = std::move(*should_part);
    } else {
      std::vector<BoxedScorer> both;
      both.push_back(std::move(m));
      both.push_back(box_combined<C>(std::move(*should_part), reader.num_docs()));
      positive = intersect_scorers(std::move(both), reader.num_docs());
    }
  }
  if (g.must_not.empty()) return positive;
  // Exclusion needs a boxed positive part, so a query with a remaining MustNot never reaches
  // block-WAND here.
  return exclude(box_combined<C>(std::move(positive), reader.num_docs()), std::move(g.must_not));
}

}  // namespace

// C is separate from the class's Combiner so that the same weight can also be evaluated without
// scores. The first clause that fails to build its scorer ends the call with its error.
template <class Combiner>
template <class C>
Result<CombinedScorer> BooleanWeight<Combiner>::combine_clause_scorers(const SegmentReader& reader, Score boost) const {
  Grouped g;
  for (const auto& [occur, weight] : weights_) {
    BoxedScorer s = FW_TRY(weight->scorer(reader, boost));
    switch (occur) {
      case Occur::Should: g.should.push_back(std::move(s)); break;
      case Occur::Must: g.must.push_back(std::move(s)); break;
      case Occur::MustNot: g.must_not.push_back(std::move(s)); break;
    }
  }
  return combine<C>(std::move(g), minimum_, scoring_enabled_, reader);
}

template <class Combiner>
Result<BoxedScorer> BooleanWeight<Combiner>::scorer(const SegmentReader& reader, Score boost) const {
  if (weights_.empty()) return empty_scorer();
  // A lone clause needs no combining: its scorer is used directly, and a lone MustNot has nothing
  // to subtract from, so it matches nothing.
  if (weights_.size() == 1) {
    if (weights_.front().first == Occur::MustNot) return empty_scorer();
    return weights_.front().second->scorer(reader, boost);
  }
  if (scoring_enabled_) {
    CombinedScorer c = FW_TRY(combine_clause_scorers<Combiner>(reader, boost));
    return box_combined<Combiner>(std::move(c), reader.num_docs());
  }
  CombinedScorer c = FW_TRY(combine_clause_scorers<NoScoreCombiner>(reader, boost));
  return box_combined<NoScoreCombiner>(std::move(c), reader.num_docs());
}

template <class Combiner>
Result<Explanation> BooleanWeight<Combiner>::explain(const SegmentReader& reader, DocId doc) const {
  BoxedScorer s = FW_TRY(scorer(reader, 1.0f));
  // The scorer is freshly built, so seeking forward lands on doc exactly when it matches.
  if (s->seek(doc) != doc) return std::unexpected(does_not_match(doc));
  if (!scoring_enabled_) return Explanation("BooleanQuery with no scoring", 1.0f);
  // The total comes from the real scorer, not from adding up the details below.
  Explanation out("BooleanClause. sum of ...", s->score());
  for (const auto& [occur, weight] : weights_) {
    if (occur == Occur::MustNot) continue;
    // Clauses whose explanation returns an error, such as optional ones that do not match this
    // document, are left out instead of failing the call.
    if (auto e = weight->explain(reader, doc)) out.add_detail(std::move(*e));
  }
  return out;
}

template <class Combiner>
Result<void> BooleanWeight<Combiner>::for_each(const SegmentReader& reader, ForEachCallback callback) const {
  CombinedScorer c = FW_TRY(combine_clause_scorers<Combiner>(reader, 1.0f));
  BoxedScorer s = box_combined<Combiner>(std::move(c), reader.num_docs());
  for_each_scorer(*s, callback);
  return {};
}

template <class Combiner>
Result<void> BooleanWeight<Combiner>::for_each_no_score(const SegmentReader& reader, NoScoreCallback callback) const {
  CombinedScorer c = FW_TRY(combine_clause_scorers<NoScoreCombiner>(reader, 1.0f));
  BoxedScorer s = box_combined<NoScoreCombiner>(std::move(c), reader.num_docs());
  for_each_docset_no_score(*s, callback);
  return {};
}

template <class Combiner>
Result<void> BooleanWeight<Combiner>::for_each_pruning(Score threshold, const SegmentReader& reader,
                                                       PruningCallback callback) const {
  CombinedScorer c = FW_TRY(combine_clause_scorers<Combiner>(reader, 1.0f));
  // Holds only for two or more term scorers joined by OR with nothing required or excluded left
  // over; everything else takes the generic pruning loop.
  if (auto* terms = std::get_if<TermUnion>(&c)) {
    block_wand(std::move(*terms), threshold, callback);
  } else {
    for_each_pruning_scorer(*std::get<BoxedScorer>(c), threshold, callback);
  }
  return {};
}

// The member templates are defined in this source file and the header declares these two instances
// extern, so another combiner needs its own line here.
template class BooleanWeight<SumCombiner>;
template class BooleanWeight<NoScoreCombiner>;

}  // namespace teralith
