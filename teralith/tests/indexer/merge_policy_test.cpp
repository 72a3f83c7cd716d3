// Which segments the log merge policy proposes to merge: levels by alive documents, the
// size cap, the deletes rule, tie order, and the installed values.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "teralith/indexer/merge_policy.hpp"

namespace teralith {
namespace {

struct Seg {
  std::string name;
  uint32_t max_doc;
  uint32_t deleted = 0;
};

// Runs the policy over the named segments and gives each candidate as its names.
std::vector<std::vector<std::string>> candidates(const MergePolicy& policy, const std::vector<Seg>& segs) {
  SegmentMetaInventory inventory;
  std::vector<SegmentMeta> metas;
  std::map<SegmentId, std::string> names;
  for (const Seg& s : segs) {
    std::optional<DeleteMeta> deletes;
    if (s.deleted > 0) deletes = DeleteMeta{s.deleted, 1};
    metas.push_back(SegmentMeta::track(inventory, InnerSegmentMeta{SegmentId::generate_random(), s.max_doc, deletes}));
    names[metas.back().id()] = s.name;
  }
  std::vector<std::vector<std::string>> out;
  for (const MergeCandidate& c : policy.compute_merge_candidates(metas)) {
    out.emplace_back();
    for (const SegmentId& id : c.segment_ids) out.back().push_back(names.at(id));
  }
  return out;
}

std::vector<Seg> many(const std::string& prefix, size_t n, uint32_t max_doc) {
  std::vector<Seg> out;
  for (size_t i = 0; i < n; ++i) out.push_back({prefix + std::to_string(i), max_doc});
  return out;
}

std::vector<std::string> names_of(const std::vector<Seg>& segs) {
  std::vector<std::string> out;
  for (const Seg& s : segs) out.push_back(s.name);
  return out;
}

using Names = std::vector<std::vector<std::string>>;

TEST(LogMergePolicy, DebugFormShowsTheInstalledValues) {
  EXPECT_EQ(LogMergePolicy().debug(),
            "LogMergePolicy { min_num_segments: 8, max_docs_before_merge: 10000000, min_layer_size: 10000, "
            "level_log_size: 0.75, del_docs_ratio_before_merge: 1.0 }");
  LogMergePolicy p;
  p.level_log_size = 2.0;
  p.del_docs_ratio_before_merge = 0.25F;
  EXPECT_NE(p.debug().find("level_log_size: 2.0, del_docs_ratio_before_merge: 0.25 }"), std::string::npos);
  EXPECT_EQ(NoMergePolicy().debug(), "NoMergePolicy");
}

TEST(LogMergePolicy, WorkedExampleProposesTheSmallLevelOnly) {
  std::vector<Seg> segs = {{"L", 15'000'000}, {"K", 9'000'000}, {"A", 40'000}, {"B", 12'000}};
  for (const char* n : {"C", "D", "E", "F", "G", "H", "I", "J"}) segs.push_back({n, 800});
  EXPECT_EQ(candidates(LogMergePolicy(), segs), (Names{{"B", "C", "D", "E", "F", "G", "H", "I", "J"}}));
  segs[3].max_doc = 2'000;  // B now as small as the others: same level, same result
  EXPECT_EQ(candidates(LogMergePolicy(), segs), (Names{{"B", "C", "D", "E", "F", "G", "H", "I", "J"}}));
}

TEST(LogMergePolicy, CandidateChoiceTable) {
  struct Case {
    const char* what;
    std::vector<Seg> segs;
    Names expected;
  };
  const std::vector<Case> cases = {
      {"empty input", {}, {}},
      {"every segment too large", {{"a", 10'000'001}, {"b", 20'000'000}}, {}},
      {"seven small segments", many("s", 7, 1'000), {}},
      {"eight small segments", many("s", 8, 1'000), {names_of(many("s", 8, 1'000))}},
      {"exactly the cap is still considered", many("c", 8, 10'000'000), {names_of(many("c", 8, 10'000'000))}},
      {"one above the cap is not", many("c", 8, 10'000'001), {}},
      {"equal max_doc keeps input order",
       {{"x", 500}, {"y", 500}, {"z", 500}, {"w", 500}, {"v", 500}, {"u", 500}, {"t", 500}, {"s", 500}},
       {{"x", "y", "z", "w", "v", "u", "t", "s"}}},
      {"sorted by max_doc decreasing",
       {{"a", 10}, {"b", 20}, {"c", 30}, {"d", 40}, {"e", 50}, {"f", 60}, {"g", 70}, {"h", 80}},
       {{"h", "g", "f", "e", "d", "c", "b", "a"}}},
      {"two full levels, larger first",
       [] {
         auto s = many("small", 8, 100);
         for (auto& x : many("big", 8, 1'000'000)) s.push_back(x);
         return s;
       }(),
       {names_of(many("big", 8, 1'000'000)), names_of(many("small", 8, 100))}},
      {"a level spans 0.75 of log2 below its opener",
       // log2(100000) = 16.61; 60000 (15.87) stays, 55000 (15.75) opens a new level
       {{"a", 100'000}, {"b", 60'000}, {"c", 60'000}, {"d", 60'000}, {"e", 60'000}, {"f", 60'000}, {"g", 60'000},
        {"h", 60'000}, {"i", 55'000}},
       {{"a", "b", "c", "d", "e", "f", "g", "h"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(candidates(LogMergePolicy(), c.segs), c.expected) << c.what;
}

TEST(LogMergePolicy, LevelsAreMeasuredOnAliveDocuments) {
  // X sorts first by max_doc but its 5,000 alive documents open a level at log2 10,000;
  // Y's larger alive count lies above that level and stays in it.
  LogMergePolicy p;
  p.min_num_segments = 2;
  EXPECT_EQ(candidates(p, {{"Y", 50'000}, {"X", 100'000, 95'000}}), (Names{{"X", "Y"}}));
  // With the alive counts as max_doc they fall into different levels.
  EXPECT_EQ(candidates(p, {{"Y", 50'000}, {"X", 5'000}}), Names{});
}

TEST(LogMergePolicy, DeletedShareProposesASmallLevel) {
  LogMergePolicy p;
  p.del_docs_ratio_before_merge = 0.5F;
  EXPECT_EQ(candidates(p, {{"a", 100, 60}, {"b", 100}}), (Names{{"a", "b"}}));
  EXPECT_EQ(candidates(p, {{"a", 100, 50}, {"b", 100}}), Names{}) << "the share must be strictly greater";
  EXPECT_EQ(candidates(p, {{"empty", 0}, {"b", 100}}), Names{}) << "max_doc 0 counts as ratio 0";
  p.del_docs_ratio_before_merge = -0.5F;  // every share, 0 included, is above it
  EXPECT_EQ(candidates(p, {{"empty", 0}}), (Names{{"empty"}}));
  // With the installed ratio 1.0 the rule never fires.
  EXPECT_EQ(candidates(LogMergePolicy(), {{"a", 100, 100}, {"b", 100}}), Names{});
}

TEST(NoMergePolicy, NeverProposes) {
  EXPECT_EQ(candidates(NoMergePolicy(), many("s", 20, 10)), Names{});
}

}  // namespace
}  // namespace teralith
