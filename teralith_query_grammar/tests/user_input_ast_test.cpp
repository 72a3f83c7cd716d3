/*
 * Tests the tree operations on hand-built trees, without the parser. It covers the two ways of
 * setting fields, the agreement of equality with hashing, and the independence of copies. Expected
 * trees come from the same builders as the inputs, so a wrong builder could hide a fault on both
 * sides.
 */
#include "teralith_query_grammar/user_input_ast.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/ast_builders.hpp"

namespace teralith::query_grammar {
namespace {

using namespace testing;  // NOLINT: the tree builders

// A field already present survives, and roles and boost factors pass through untouched. Only the
// star changes its kind, into an exists leaf.
TEST(UserInputAstTest, GroupFieldGoesToLeavesWithoutOne) {
  EXPECT_EQ(apply_group_field(clause({{kNone, fw("title", "a")}, {kMust, w("b")}}), "body"),
            clause({{kNone, fw("title", "a")}, {kMust, fw("body", "b")}}));
  EXPECT_EQ(apply_group_field(make_leaf(LeafAll{}), "f"), make_leaf(LeafExists{"f"}));
  EXPECT_EQ(apply_group_field(boost(w("a"), 3), "f"), boost(fw("f", "a"), 3));
  EXPECT_EQ(apply_group_field(clause({}), "f"), clause({}));
  EXPECT_EQ(apply_group_field(make_leaf(LeafExists{"g"}), "f"), make_leaf(LeafExists{"g"}));
  EXPECT_EQ(apply_group_field(make_leaf(LeafSet{std::nullopt, {"x"}}), "f"),
            make_leaf(LeafSet{"f", {"x"}}));
  EXPECT_EQ(apply_group_field(make_leaf(LeafRegex{"g", "x"}), "f"), make_leaf(LeafRegex{"g", "x"}));
}

// Here "old" does give way to "new", unlike with a group field. An absent field is fine for a
// literal but leaves an exists leaf without a result, and a star ignores the field.
TEST(UserInputAstTest, AssignField) {
  auto kept = assign_field(lit("a"), std::nullopt);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(std::get<UserInputLiteral>(*kept).field_name.has_value());
  auto replaced = assign_field(lit("a", "old"), "new");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(std::get<UserInputLiteral>(*replaced).field_name, "new");
  EXPECT_FALSE(assign_field(LeafExists{}, std::nullopt).has_value());
  EXPECT_EQ(assign_field(LeafExists{}, "f"), UserInputLeaf(LeafExists{"f"}));
  EXPECT_EQ(assign_field(LeafAll{}, "f"), UserInputLeaf(LeafAll{}));
}

TEST(UserInputAstTest, EqualityAndHashAgree) {
  const double nan = std::nan("");
  struct Pair {
    UserInputAst a, b;
    bool equal;
  };
  // Most rows change a single property, so a failure points to the member that the comparison
  // missed. NaN and the two zeros are the cases where comparing bits or plain doubles would go
  // wrong.
  const std::vector<Pair> pairs = {
      {make_leaf(LeafSet{"f", {"a", "b"}}), make_leaf(LeafSet{"f", {"b", "a"}}), false},
      {boost(w("a"), 2), boost(w("a"), 2.0), true},
      {boost(w("a"), nan), boost(w("a"), nan), true},
      {boost(w("a"), 0.0), boost(w("a"), -0.0), true},
      {w("a"), make_leaf(lit("a", std::nullopt, Delimiter::DoubleQuotes)), false},
      {w("a"), make_leaf(lit("a", std::nullopt, Delimiter::None, 0, true)), false},
      {w("a"), make_leaf(lit("a", std::nullopt, Delimiter::None, 1)), false},
      {w("a"), fw("f", "a"), false},
      {clause({{kNone, w("a")}}), clause({{kShould, w("a")}}), false},
      {clause({{kNone, w("a")}}), w("a"), false},
      {make_leaf(LeafRange{"f", BoundInclusive{"1"}, BoundUnbounded{}}),
       make_leaf(LeafRange{"f", BoundExclusive{"1"}, BoundUnbounded{}}), false},
  };
  for (const auto& p : pairs) {
    EXPECT_EQ(p.a == p.b, p.equal) << debug_string(p.a) << " vs " << debug_string(p.b);
    // Only equal trees must share a hash. Unequal ones may collide, so their hashes are not
    // compared.
    if (p.equal) {
      EXPECT_EQ(hash_value(p.a), hash_value(p.b)) << debug_string(p.a);
    }
  }
}

TEST(UserInputAstTest, CopiesAreDeep) {
  UserInputAst original = boost(clause({{kMust, w("a")}}), 2);
  UserInputAst copy = original;
  // Reaches through the pointer of the copied boost. If copies shared the inner tree, this would
  // empty the original's clause as well.
  std::get<Clause>(std::get<Boost>(copy.node).inner->node).entries.clear();
  EXPECT_EQ(original, boost(clause({{kMust, w("a")}}), 2));
  EXPECT_NE(original, copy);
}

}  // namespace
}  // namespace teralith::query_grammar
