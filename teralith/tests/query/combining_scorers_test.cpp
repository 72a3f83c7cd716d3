// Unions, disjunctions, intersections, exclusions and the required-with-optional scorer
// over small fixed doc sets.

#include <gtest/gtest.h>

#include "query/buffered_union.hpp"
#include "query/disjunction.hpp"
#include "query/exclusion.hpp"
#include "query/intersection.hpp"
#include "query/required_optional.hpp"
#include "support/postings_fixture.hpp"
#include "teralith/query/empty_query.hpp"

namespace teralith {
namespace {

// A scorer over fixed documents; each document scores its number plus `bonus`.
class ListScorer final : public Scorer {
 public:
  // The documents must be ascending and free of duplicates, because nothing here sorts them and
  // the combining scorers rely on increasing order. A fresh scorer already stands on its first
  // document, or at DOC_END when the list is empty.
  explicit ListScorer(std::vector<DocId> docs, float bonus = 0.0f) : docs_(std::move(docs)), bonus_(bonus) {}
  DocId advance() override {
    // The index stops at the list's size, so advancing an exhausted scorer again keeps answering
    // DOC_END instead of running past the vector.
    if (i_ < docs_.size()) ++i_;
    return doc();
  }
  DocId doc() const override { return i_ < docs_.size() ? docs_[i_] : DOC_END; }
  // Stays at the full list length however far the scorer has moved, so the expected costs and size
  // hints below can be worked out from list lengths alone.
  uint32_t size_hint() const override { return static_cast<uint32_t>(docs_.size()); }
  Score score() override { return static_cast<float>(doc()) + bonus_; }

 private:
  std::vector<DocId> docs_;
  float bonus_;
  size_t i_ = 0;
};

BoxedScorer list(std::vector<DocId> docs, float bonus = 0.0f) {
  return std::make_unique<ListScorer>(std::move(docs), bonus);
}

// These children carry no bonus, so each one contributes exactly the document number. Document 5
// found in two lists should therefore sum to 10.
std::vector<BoxedScorer> lists(std::vector<std::vector<DocId>> sets) {
  std::vector<BoxedScorer> out;
  for (auto& s : sets) out.push_back(list(std::move(s)));
  return out;
}

// Starts from doc() and not from advance(), since a scorer is positioned on its first match at
// construction and advancing first would lose it. The score is read before moving on, and the
// scorer ends up exhausted.
std::vector<std::pair<DocId, float>> scored(Scorer& s) {
  std::vector<std::pair<DocId, float>> out;
  for (DocId d = s.doc(); d != DOC_END; d = s.advance()) out.emplace_back(d, s.score());
  return out;
}

// Takes the DocSet base, so it also drains sets whose scores are of no interest, such as an
// intersection of raw postings.
std::vector<DocId> docs_of(DocSet& s) {
  std::vector<DocId> out;
  for (DocId d = s.doc(); d != DOC_END; d = s.advance()) out.push_back(d);
  return out;
}

using SumUnion = BufferedUnionScorer<BoxedScorer, SumCombiner>;
using PlainUnion = BufferedUnionScorer<BoxedScorer, NoScoreCombiner>;

TEST(BufferedUnion, UnitesAcrossWindowsAndAddsScoresInChildOrder) {
  // A union whose children are all exhausted at the start must itself begin at DOC_END.
  SumUnion empty(lists({{}, {}}), 10);
  EXPECT_EQ(empty.doc(), DOC_END);
  SumUnion far(lists({{0}, {5000}}), 6000);
  EXPECT_EQ(scored(far), (std::vector<std::pair<DocId, float>>{{0, 0.0f}, {5000, 5000.0f}}));
  std::vector<BoxedScorer> children;
  // Document 7 is in both lists and gets 7.5 + 7.25 = 14.75, while the others keep the single
  // child's score. Halves and quarters are exact in a float, so comparing with equality is sound.
  children.push_back(list({1, 7, 9000}, 0.5f));
  children.push_back(list({7, 8}, 0.25f));
  SumUnion both(std::move(children), 10000);
  EXPECT_EQ(scored(both),
            (std::vector<std::pair<DocId, float>>{{1, 1.5f}, {7, 14.75f}, {8, 8.25f}, {9000, 9000.5f}}));
  // Two children match document 7, yet the combiner without scores answers a constant 1.0 and not
  // 14.
  PlainUnion plain(lists({{7}, {7}}), 10);
  EXPECT_EQ(plain.score(), 1.0f);
}

TEST(BufferedUnion, SeeksInsideAndBeyondTheWindow) {
  std::vector<DocId> dense;
  for (DocId d = 10; d < 200; ++d) dense.push_back(d);
  dense.push_back(12000);
  SumUnion u(lists({dense}), 20000);
  // The union already stands on 10, so seeking there must not move it or disturb the buffered
  // documents that the next seek reads.
  u.seek(10);
  EXPECT_EQ(u.seek(100), 100u);
  EXPECT_EQ(u.score(), 100.0f);  // slots of skipped documents were cleared
  // Nothing lies between 199 and 12000, so the seek has to leave the buffered range and land on
  // the next real document. Its score shows that no earlier sums leak into the new window.
  EXPECT_EQ(u.seek(10000), 12000u);
  EXPECT_EQ(u.score(), 12000.0f);
  EXPECT_EQ(u.advance(), DOC_END);
}

TEST(BufferedUnion, SeekExactOutsideTheWindowLeavesTheUnion) {
  SumUnion u(lists({{1, 5000, 9000}, {6000}}), 10000);
  // The target 5500 is in neither list. The candidates after it are 9000 and 6000, and the miss
  // reports the smaller one, while the union itself still stands on 1.
  const SeekExactResult miss = u.seek_exact(5500);
  EXPECT_FALSE(miss.found);
  EXPECT_EQ(miss.doc, 6000u);
  EXPECT_EQ(u.doc(), 1u);
  // A hit does move the union, and it still works after the miss, so the earlier probe may not
  // have lost the children's remaining documents.
  const SeekExactResult hit = u.seek_exact(9000);
  EXPECT_TRUE(hit.found);
  EXPECT_EQ(u.doc(), 9000u);
  EXPECT_EQ(u.score(), 9000.0f);
  EXPECT_FALSE(u.seek_exact(DOC_END).found);
}

TEST(BufferedUnion, FillsAndCountsWholeWindows) {
  std::vector<DocId> hundred;
  for (DocId d = 0; d < 100; ++d) hundred.push_back(d);
  PlainUnion u(lists({hundred}), 100);
  std::array<DocId, FILL_BUFFER_LEN> buffer{};
  // A full buffer of 64 leaves the union on the first document not yet handed out, 64. The second
  // call returns the remaining 36, and a count below the buffer length means the end.
  EXPECT_EQ(u.fill_buffer(buffer), 64u);
  EXPECT_EQ(u.doc(), 64u);
  EXPECT_EQ(u.fill_buffer(buffer), 36u);
  EXPECT_EQ(u.doc(), DOC_END);
  // Even numbers from 0 to 9998 make 5000 documents spread over a wide range, so the count has to
  // carry on past the first window and include the document the union stands on.
  std::vector<DocId> spread;
  for (DocId d = 0; d < 5000; ++d) spread.push_back(d * 2);
  SumUnion counted(lists({spread}), 10000);
  EXPECT_EQ(counted.count_including_deleted(), 5000u);
}

TEST(BufferedUnion, SizeHintFollowsTheFormula) {
  // Fifty documents, the last beyond the first window so that the child stays.
  std::vector<DocId> fifty;
  for (DocId d = 0; d < 49; ++d) fifty.push_back(d);
  fifty.push_back(10000);
  EXPECT_EQ(SumUnion(lists({fifty}), 100).size_hint(), 40u);
  // The figures fit two independent children that each match 0.4 of the documents: 1 - 0.6 * 0.6 =
  // 0.64, so 64 of 100. Doubling 40 to 80 would ignore the overlap.
  EXPECT_EQ(SumUnion(lists({fifty, fifty}), 100).size_hint(), 64u);
  EXPECT_EQ(SumUnion(lists({fifty}), 0).size_hint(), 0u);
}

TEST(Disjunction, NeedsTheMinimumOfChildren) {
  // Document 1 is in one list only and is dropped. Documents 2 and 3 are each in two lists and
  // score 2 + 2 and 3 + 3.
  Disjunction<SumCombiner> d(lists({{1, 2}, {2, 3}, {3}}), 2);
  EXPECT_EQ(scored(d), (std::vector<std::pair<DocId, float>>{{2, 4.0f}, {3, 6.0f}}));
  // With no shared document the constructor already runs to DOC_END, and a further advance has to
  // stay there.
  Disjunction<SumCombiner> never(lists({{1}, {2}}), 2);
  EXPECT_EQ(never.doc(), DOC_END);
  EXPECT_EQ(never.advance(), DOC_END);
  Disjunction<NoScoreCombiner> seek(lists({{1, 5, 9}, {5, 9}, {9}}), 2);
  EXPECT_EQ(seek.seek(6), 9u);
  EXPECT_EQ(seek.score(), 1.0f);
}

TEST(Intersection, KeepsCommonDocumentsAndOrdersChildrenByCost) {
  BoxedScorer i = intersect_scorers(lists({{1, 5, 9}, {5, 9}}), 100);
  EXPECT_EQ(scored(*i), (std::vector<std::pair<DocId, float>>{{5, 10.0f}, {9, 18.0f}}));
  // Disjoint children are recognised while building, so the caller gets an EmptyScorer and not an
  // intersection that happens to be exhausted. The cast checks the concrete type.
  BoxedScorer none = intersect_scorers(lists({{1, 3}, {2, 4}}), 100);
  EXPECT_NE(dynamic_cast<EmptyScorer*>(none.get()), nullptr);
  // Costs 50, 10, 10: the first cost-10 child leads.
  std::vector<DocId> big, a, b;
  for (DocId d = 0; d < 50; ++d) big.push_back(d);
  for (DocId d = 0; d < 10; ++d) {
    a.push_back(d * 2);
    b.push_back(d * 4);
  }
  BoxedScorer three = intersect_scorers(lists({big, a, b}), 1000);
  // The cost is that of the leading child alone; adding up the children would give 70.
  EXPECT_EQ(three->cost(), 10u);
  EXPECT_EQ(docs_of(*three), (std::vector<DocId>{0, 4, 8, 12, 16}));
  // A single child comes back as it is, without an intersection wrapped around it.
  BoxedScorer single = intersect_scorers(lists({{3}}), 10);
  EXPECT_NE(dynamic_cast<ListScorer*>(single.get()), nullptr);
}

TEST(Intersection, SizeHintFollowsTheFormula) {
  std::vector<DocId> h100, h50, h1000;
  for (DocId d = 0; d < 1000; ++d) {
    if (d < 100) h100.push_back(d);
    if (d < 50) h50.push_back(d);
    h1000.push_back(d);
  }
  // Fully independent children would give 1000 * 0.1 * 0.05 = 5, so the expected 6 lies above
  // plain independence. The third child below matches all 1000 documents, excludes nothing, and
  // still lifts the estimate to 7.
  EXPECT_EQ(intersect_scorers(lists({h100, h50}), 1000)->size_hint(), 6u);
  EXPECT_EQ(intersect_scorers(lists({h100, h50, h1000}), 1000)->size_hint(), 7u);
}

TEST(Intersection, AdvanceFromTheLastDocumentEnds) {
  // The document after this one is the end marker itself. Both children then agree on DOC_END,
  // which must be taken as the end and not as another common document.
  BoxedScorer i = intersect_scorers(lists({{DOC_END - 1}, {DOC_END - 1}}), 10);
  EXPECT_EQ(i->doc(), DOC_END - 1);
  EXPECT_EQ(i->advance(), DOC_END);
}

// The phrase query's building block: an intersection of postings, which may start at
// the end, and refuses fewer than two lists.
TEST(Intersection, OverPostings) {
  using testing::DocPostings;
  const auto field = testing::write_field(
      {{"a", {DocPostings{1, {0}}, DocPostings{4, {2}}, DocPostings{9, {1}}}},
       {"b", {DocPostings{4, {3}}, DocPostings{9, {0}}, DocPostings{12, {5}}}},
       {"c", {DocPostings{2, {0}}}}},
      testing::kPositions);
  // Hides the free function of the same name inside this test. Postings are opened afresh on each
  // call because from_list takes them over.
  auto list = [&](std::vector<std::string> terms) {
    std::vector<SegmentPostings> out;
    for (const auto& t : terms) out.push_back(field.postings(t, testing::kPositions));
    return out;
  };
  using PostingsIntersection = Intersection<SegmentPostings, SegmentPostings>;
  auto ab = PostingsIntersection::from_list(list({"a", "b"}), 20);
  EXPECT_EQ(docs_of(ab), (std::vector<DocId>{4, 9}));
  // Term c occurs only in document 2, which neither a nor b contains, so the intersection is at
  // the end as soon as it is built.
  auto abc = PostingsIntersection::from_list(list({"a", "b", "c"}), 20);
  EXPECT_EQ(abc.doc(), DOC_END);
  // The statement runs in a child process and its error output is matched against the text, so
  // rewording the assertion breaks this expectation.
  EXPECT_DEATH(PostingsIntersection::from_list(list({"a"}), 20), "assertion failed: num_docsets >= 2");
}

TEST(Exclusion, DropsExcludedDocuments) {
  Exclusion<BoxedScorer> one(list({1, 2, 3}), list({2}));
  EXPECT_EQ(docs_of(one), (std::vector<DocId>{1, 3}));
  Exclusion<BoxedScorer> probe(list({1, 2, 3}), list({2}));
  // Document 2 is in the required list but excluded, so the probe misses and reports 3, the next
  // document that survives.
  const SeekExactResult r = probe.seek_exact(2);
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.doc, 3u);
  Exclusion<std::vector<BoxedScorer>> two(list({1, 2, 3, 4}), lists({{2}, {3}}));
  EXPECT_EQ(docs_of(two), (std::vector<DocId>{1, 4}));
  // The very first document is excluded, so the constructor has to skip it before anyone calls
  // advance.
  Exclusion<BoxedScorer> first(list({2, 5}), list({2}));
  EXPECT_EQ(first.doc(), 5u);
}

TEST(RequiredWithOptional, AddsTheOptionalScoreWhereBothMatch) {
  // Document 2 scores 2 + 2.5 = 4.5. Document 5 is only in the optional list and must never
  // appear, since the required side alone decides what matches.
  RequiredWithOptional<SumCombiner> r(list({1, 2, 3}), list({2, 5}, 0.5f));
  std::vector<std::pair<DocId, float>> got;
  for (DocId d = r.doc(); d != DOC_END; d = r.advance()) {
    got.emplace_back(d, r.score());
    // A second call may not add the optional score again.
    EXPECT_EQ(r.score(), got.back().second);  // cached
  }
  EXPECT_EQ(got, (std::vector<std::pair<DocId, float>>{{1, 1.0f}, {2, 4.5f}, {3, 3.0f}}));
  RequiredWithOptional<NoScoreCombiner> plain(list({1, 2}), list({2}));
  EXPECT_EQ(plain.score(), 1.0f);
}

}  // namespace
}  // namespace teralith
