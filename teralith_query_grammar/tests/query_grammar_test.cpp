/*
 * Pins down the query language by parsing texts and comparing the trees with ones built by hand.
 * Tables of accepted texts go through expect_parses and tables of refused ones through
 * expect_refused, which also demands a syntax error. The limits on depth and length are tested
 * apart because they report other error kinds. The last tests call interpret_escape and
 * simplify_tree directly. Comparison is exact, so roles, entry order and nesting in an expected
 * tree all matter.
 */
#include "teralith_query_grammar/query_grammar.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/ast_builders.hpp"

namespace teralith::query_grammar {
namespace {

using namespace testing;  // NOLINT: the tree builders

struct Case {
  std::string text;
  UserInputAst expected;
};

UserInputAst range(std::optional<std::string> field, UserInputBound lo, UserInputBound hi) {
  return make_leaf(LeafRange{std::move(field), std::move(lo), std::move(hi)});
}
UserInputAst quoted(std::string phrase, Delimiter d, uint32_t slop = 0, bool prefix = false) {
  return make_leaf(lit(std::move(phrase), std::nullopt, d, slop, prefix));
}
BoundInclusive incl(std::string v) { return {std::move(v)}; }
BoundExclusive excl(std::string v) { return {std::move(v)}; }
const BoundUnbounded kUnbounded{};
const UserInputAst kAll = make_leaf(LeafAll{});
UserInputAst exists(std::string f) { return make_leaf(LeafExists{std::move(f)}); }

void expect_parses(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto got = parse_query(c.text);
    // A refused text ends this table, since there is no tree to compare, whereas a wrong tree is
    // reported and the later rows still run.
    ASSERT_TRUE(got.has_value()) << "«" << c.text << "» was refused";
    EXPECT_EQ(*got, c.expected) << "«" << c.text << "» gave " << debug_string(*got);
  }
}

void expect_refused(const std::vector<std::string>& texts) {
  for (const auto& t : texts) {
    auto got = parse_query(t);
    // The streamed message is evaluated only when the check fails, which is when there is a tree
    // to print.
    EXPECT_FALSE(got.has_value()) << "«" << t << "» gave " << debug_string(*got);
    // A text refused for its depth or length fails here, so such texts do not belong in these
    // tables.
    if (!got) {
      EXPECT_EQ(got.error().kind(), GrammarError::Kind::Syntax) << t;
    }
  }
}

// AND binds tighter than OR: in "a AND b OR c" the pair a, b becomes a Must clause inside a Should
// entry. OR claims only its neighbours, so in "a b OR c" the a keeps no role. The two negations
// differ under AND: "-b" gives a plain MustNot entry, while "NOT b" stays a clause within a Must
// entry. Duplicates are dropped, yet "a a" remains a clause with one entry and does not become the
// bare word.
TEST(QueryGrammarTest, ConnectivesAndPrecedence) {
  const auto a = w("a"), b = w("b"), c = w("c"), d = w("d");
  expect_parses({
      {"", clause({})},
      {"   ", clause({})},
      {"a", a}, {"+a", a}, {"(a)", a}, {"((a))", a}, {" \t a \r\n", a},
      {"-a", clause({{kMustNot, a}})},
      {"NOT a", clause({{kMustNot, a}})},
      {"a b", clause({{kNone, a}, {kNone, b}})},
      {"a AND b", clause({{kMust, a}, {kMust, b}})},
      {"a OR b", clause({{kShould, a}, {kShould, b}})},
      {"a AND b OR c",
       clause({{kShould, clause({{kMust, a}, {kMust, b}})}, {kShould, c}})},
      {"a OR b AND c",
       clause({{kShould, a}, {kShould, clause({{kMust, b}, {kMust, c}})}})},
      {"a AND b OR c AND d",
       clause({{kShould, clause({{kMust, a}, {kMust, b}})},
               {kShould, clause({{kMust, c}, {kMust, d}})}})},
      {"a b OR c", clause({{kNone, a}, {kShould, b}, {kShould, c}})},
      {"a b AND c", clause({{kNone, a}, {kShould, clause({{kMust, b}, {kMust, c}})}})},
      {"+a b", clause({{kMust, a}, {kNone, b}})},
      {"a AND -b", clause({{kMust, a}, {kMustNot, b}})},
      {"a OR -b", clause({{kShould, a}, {kShould, clause({{kMustNot, b}})}})},
      {"-a OR b", clause({{kShould, clause({{kMustNot, a}})}, {kShould, b}})},
      {"a NOT b", clause({{kNone, a}, {kMustNot, b}})},
      {"a -b", clause({{kNone, a}, {kMustNot, b}})},
      {"NOT a b", clause({{kMustNot, a}, {kNone, b}})},
      {"a AND NOT b", clause({{kMust, a}, {kMust, clause({{kMustNot, b}})}})},
      {"NOT a AND b", clause({{kMust, clause({{kMustNot, a}})}, {kMust, b}})},
      {"-a AND b", clause({{kMustNot, a}, {kMust, b}})},
      {"+a OR b", clause({{kMust, a}, {kShould, b}})},
      {"NOT NOT a", clause({{kMustNot, clause({{kMustNot, a}})}})},
      {"-a NOT a", clause({{kMustNot, a}, {kMustNot, a}})},
      {"a a", clause({{kNone, a}})},
      {"a (a)", clause({{kNone, a}})},
      {"(a b) c", clause({{kNone, clause({{kNone, a}, {kNone, b}})}, {kNone, c}})},
      {"a b(c)", clause({{kNone, a}, {kNone, b}, {kNone, c}})},
      {"a and b", clause({{kNone, a}, {kNone, w("and")}, {kNone, b}})},
      {"a TO b", clause({{kNone, a}, {kNone, w("TO")}, {kNone, b}})},
      {"a b : c", clause({{kNone, a}, {kNone, fw("b", "c")}})},
      {"a   OR   b", clause({{kShould, a}, {kShould, b}})},
      {"a ORb", clause({{kNone, a}, {kNone, w("ORb")}})},
      {"NOTE", w("NOTE")},
  });
  // A connective needs an operand on both sides. A tab directly after AND is refused too, although
  // tabs around a whole query are skipped.
  expect_refused({"a(b)", "a AND", "AND a", "a OR OR b", "a - b", "NOT(a)", "(a", "a)", "'a",
                  "a AND\tb", "OR", "a OR", "a + b", "+", "-", "()", "a \x0b b"});
}

// A factor that reads as 1 leaves no boost behind. That includes 1.0000000000000000001, because
// doubles next to 1 lie about 2e-16 apart and the text rounds to 1. Too many digits overflow to
// infinity and too small a fraction becomes 0, and both keep their boost. In "NOT a^2" the boost
// wraps the negation.
TEST(QueryGrammarTest, Boosts) {
  const auto a = w("a");
  expect_parses({
      {"a^2", boost(a, 2)},
      {"a^2.5", boost(a, 2.5)},
      {"a^1", a}, {"a^1.0", a}, {"a^1.0000000000000000001", a},
      {"a^0", boost(a, 0)},
      {"NOT a^2", boost(clause({{kMustNot, a}}), 2)},
      {"title:foo^2", boost(fw("title", "foo"), 2)},
      {"(a b)^3", boost(clause({{kNone, a}, {kNone, w("b")}}), 3)},
      {"a^" + std::string(400, '9'), boost(a, std::numeric_limits<double>::infinity())},
      {"a^0." + std::string(400, '0') + "1", boost(a, 0)},
  });
  // The factor takes no sign, needs digits on both sides of a point, and may be given only once.
  expect_refused({"a^.5", "a^-1", "a^2.", "a^2^3", "a^", "a^x"});
}

// In these literals each backslash of the query is doubled, so the row "a\\\\b" is a query with
// two backslashes and yields one. A minus after a field belongs to a number, as in "title:-5",
// whereas a leading "-5" excludes the word 5. A star after a bare word stays in the phrase, but
// after a quoted phrase it sets the prefix flag.
TEST(QueryGrammarTest, FieldsAndEscapes) {
  expect_parses({
      {"title:foo", fw("title", "foo")},
      {"title : foo", fw("title", "foo")},
      {"title:  foo", fw("title", "foo")},
      {"+title:foo", fw("title", "foo")},
      {"title:-5", fw("title", "-5")},
      {"-5", clause({{kMustNot, w("5")}})},
      {"foo*", w("foo*")},
      {"foo~2", w("foo~2")},
      {"'a b'~2", quoted("a b", Delimiter::SingleQuotes, 2)},
      {"\"a b\"~2", quoted("a b", Delimiter::DoubleQuotes, 2)},
      {"'a b'*", quoted("a b", Delimiter::SingleQuotes, 0, true)},
      {"'it\\'s'", quoted("it's", Delimiter::SingleQuotes)},
      {"'AND'", quoted("AND", Delimiter::SingleQuotes)},
      {"''", quoted("", Delimiter::SingleQuotes)},
      {"foo\\ bar", w("foo bar")},
      {"\\-a", w("-a")},
      {"a\\*b", w("a\\*b")},
      {"a\\(b", w("a(b")},
      {"a\\\\b", w("a\\b")},
      {"\\AND", w("\\AND")},
      {"f\\ g:x", fw("f g", "x")},
      {"f\\:g:x", fw("f:g", "x")},
      {"f\\x:y", fw("f\\x", "y")},
      {"f\tg:x", fw("f\tg", "x")},
      {"title:-5*", make_leaf(lit("-5", "title", Delimiter::None, 0, true))},
      {"C++", w("C++")}, {"what?", w("what?")}, {"hello!", w("hello!")},
      {"数据库", w("数据库")},
  });
  // The slop 99999999999 does not fit the 32 bits it is stored in. The last literal is split in
  // two because b is a hex digit and would otherwise be read as part of the escape before it.
  expect_refused({"a:b:c", "title:", "title:-foo", "'a b'~2*", "'a b'~99999999999", "'a b'~",
                  "\\-f:x", "a\\", "\"abc", "a\xe3\x80\x80" "b"});
}

// A star under a field becomes an exists leaf, also through a group. In "title:(a other:b)" the
// inner field wins, and in "title:(a)^2" the field goes to the word while the boost stays outside.
TEST(QueryGrammarTest, AllAndExists) {
  expect_parses({
      {"*", kAll},
      {"* a", clause({{kNone, kAll}, {kNone, w("a")}})},
      {"(*)", kAll},
      {"*foo", w("*foo")},
      {"title:*", exists("title")},
      {"title: *", exists("title")},
      {"title:(*)", exists("title")},
      {"title:(a other:b)", clause({{kNone, fw("title", "a")}, {kNone, fw("other", "b")}})},
      {"title:(a)^2", boost(fw("title", "a"), 2)},
  });
  // A lone star takes no boost, and a colon cannot make it a field name.
  expect_refused({"*^2", "*(a)", "*:x"});
}

// Each bracket decides its own end, so "[10 TO 20}" includes 10 and excludes 20. A star means
// unbounded only inside brackets: ">*" compares with the text "*". IN opens a set only when a
// space and a bracket follow, so "tag:INDEX" is a word. Two slashes with nothing between them are
// a word as well, not an empty regular expression.
TEST(QueryGrammarTest, RangesSetsAndRegexes) {
  expect_parses({
      {"price:[10 TO 20}", range("price", incl("10"), excl("20"))},
      {"price:{* TO 20]", range("price", kUnbounded, incl("20"))},
      {"price:[ 10 TO * ]", range("price", incl("10"), kUnbounded)},
      {"price:{-5.5 TO 7}", range("price", excl("-5.5"), excl("7"))},
      {"price:>=10", range("price", incl("10"), kUnbounded)},
      {"price:<=10", range("price", kUnbounded, incl("10"))},
      {"price:< 10", range("price", kUnbounded, excl("10"))},
      {">5", range(std::nullopt, excl("5"), kUnbounded)},
      {"price:>*", range("price", excl("*"), kUnbounded)},
      {"d:[2024-01-01 TO 2024-01-31T10:00:00Z]",
       range("d", incl("2024-01-01"), incl("2024-01-31T10:00:00Z"))},
      {"tag:IN [a 'b c' -1]", make_leaf(LeafSet{"tag", {"a", "b c", "-1"}})},
      {"tag:IN []", make_leaf(LeafSet{"tag", {}})},
      {"tag:IN [ ]", make_leaf(LeafSet{"tag", {}})},
      {"IN [x]", make_leaf(LeafSet{std::nullopt, {"x"}})},
      {"tag:INDEX", fw("tag", "INDEX")},
      {"title:/ab+c/", make_leaf(LeafRegex{"title", "ab+c"})},
      {"/a\\/b/", make_leaf(LeafRegex{std::nullopt, "a/b"})},
      {"/a\\.b/", make_leaf(LeafRegex{std::nullopt, "a\\.b"})},
      {"(/a b/)", make_leaf(LeafRegex{std::nullopt, "a b"})},
      {"title://", fw("title", "//")},
      {"/ab/c", w("/ab/c")},
      {"/ab", w("/ab")},  // an unclosed regular expression is a word
  });
  // A blank before the closing bracket is refused after an element, although "IN [ ]" is accepted
  // as an empty set.
  expect_refused({"price:[10TO 20]", "price:[-5x TO 5]", "price:[1 TO 2", "price:[1 TOx 2]",
                  "tag:IN [a ]", "tag:IN[a]", "tag:IN [a AND b]", "tag:IN [a"});
}

// Such a character does not become part of a word either: the whole query is refused.
TEST(QueryGrammarTest, WhiteSpaceOtherThanSeparatorsDoesNotSeparate) {
  for (const char* ws : {"\u3000", "\u00a0", "\u2002", "\x0c", "\u0085"}) {
    EXPECT_FALSE(parse_query(std::string("a") + ws + "b").has_value()) << ws;
  }
}

// The byte ff never occurs in valid UTF-8, and c3 lacks the byte that should follow it. Both must
// reach the phrase unchanged.
TEST(QueryGrammarTest, MalformedUtf8IsAnOrdinaryCharacter) {
  expect_parses({{"a\xff", w("a\xff")}, {"\xc3", w("\xc3")}, {"'\xff'", quoted("\xff", Delimiter::SingleQuotes)}});
}

TEST(QueryGrammarTest, DeepNestingIsRefusedWithoutOverflow) {
  // One level below the limit still parses, and the redundant groups vanish, which leaves the bare
  // word.
  const size_t ok = kMaxNesting - 1;
  const std::string nested_ok = std::string(ok, '(') + "a" + std::string(ok, ')');
  auto good = parse_query(nested_ok);
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(*good, w("a"));

  // Some of these texts never close their groups, yet the error must be TooDeep and not Syntax.
  // The depth therefore has to be checked on the way down, before the missing brackets come to
  // light. Chains of NOT and of field groups count towards the same limit.
  for (const std::string& deep : {std::string(5000, '(') + "a" + std::string(5000, ')'),
                                  std::string(5000, '('),
                                  [] { std::string s; for (int i = 0; i < 3000; ++i) s += "NOT "; return s + "a"; }(),
                                  [] { std::string s; for (int i = 0; i < 3000; ++i) s += "f:("; return s + "a"; }()}) {
    auto got = parse_query(deep);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind(), GrammarError::Kind::TooDeep);
    EXPECT_EQ(got.error().message(), "The query nests groups deeper than 100 levels.");
  }
}

// Nothing here measures time, so a relapse shows as a test that does not finish.
TEST(QueryGrammarTest, NestedGroupsAtTheEndAreReadInLinearTime) {
  // Without remembering results, each level would read its group twice: 2^99 reads.
  const size_t n = kMaxNesting - 1;
  std::string text;
  for (size_t i = 0; i < n; ++i) text += "x (";
  text += "a" + std::string(n, ')');
  EXPECT_TRUE(parse_query(text).has_value());
}

TEST(QueryGrammarTest, LongQueries) {
  // Each word is named after the length so far, giving w0, w7, w14, w22 and so on. The names must
  // differ, or dropping duplicates would shrink the clause.
  std::string words;
  while (words.size() < 10'000) words += "w" + std::to_string(words.size()) + " AND ";
  words += "end";
  auto got = parse_query(words);
  ASSERT_TRUE(got.has_value());
  // The lengths used as names have at most four digits, so a step adds at most 10 bytes. Reaching
  // 10000 bytes takes at least 1000 words, and the final "end" makes one more.
  EXPECT_GT(std::get<Clause>(got->node).entries.size(), 1000u);

  // The limit is inclusive: a query of exactly kMaxQueryBytes passes and one byte more fails.
  auto too_long = parse_query(std::string(kMaxQueryBytes + 1, 'a'));
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().kind(), GrammarError::Kind::TooLong);
  EXPECT_EQ(too_long.error().message(), "The query is longer than 65536 bytes.");
  EXPECT_TRUE(parse_query(std::string(kMaxQueryBytes, 'a')).has_value());
}

// A backslash goes only before characters it can escape, such as a space, a minus or a colon, and
// stays before a star or é. At the end of the text it is dropped here, while parse_query refuses a
// query that ends in one.
TEST(QueryGrammarTest, InterpretEscape) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},    {"a\\ b", "a b"},  {"\\-a", "-a"},    {"a\\:b", "a:b"},
      {"a\\*b", "a\\*b"},    {"a\\\\b", "a\\b"}, {"a\\", "a"},     {"\\\u3000x", "\u3000x"},
      {"\\é", "\\é"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(interpret_escape(in), out) << in;
}

// The order of steps decides these results: inner clauses first, then duplicates, then lifting. In
// the first case the two entries differ in role and shape while duplicates are removed and become
// equal only once the inner one is lifted. A lifted entry brings its own role along.
TEST(QueryGrammarTest, SimplifyLiftsOnlyRolelessSingletonsAfterDeduplication) {
  const auto a = w("a"), b = w("b");
  // The lifted entry duplicates an earlier one and stays.
  EXPECT_EQ(simplify_tree(clause({{kMust, a}, {kNone, clause({{kMust, a}})}})),
            clause({{kMust, a}, {kMust, a}}));
  // A role on the outer entry keeps the inner clause.
  EXPECT_EQ(simplify_tree(clause({{kShould, clause({{kMust, a}})}})),
            clause({{kShould, clause({{kMust, a}})}}));
  // Inner clauses are simplified first, so their duplicates go.
  EXPECT_EQ(simplify_tree(clause({{kNone, clause({{kNone, b}, {kNone, b}})}})),
            clause({{kNone, b}}));
  // A boost hides its inner clause.
  const auto boosted = boost(clause({{kNone, a}, {kNone, a}}), 2);
  EXPECT_EQ(simplify_tree(boosted), boosted);
}

}  // namespace
}  // namespace teralith::query_grammar
