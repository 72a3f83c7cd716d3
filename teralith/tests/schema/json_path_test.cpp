/*
 * Checks how a dotted JSON path is split into segments and joined into term bytes or a column
 * name, how a path writer nests segments, how a query word becomes a typed value behind a JSON
 * term, and how token positions are kept per path id. An escaped dot belongs to its segment unless
 * dots are expanded, and joined segments have the byte 1 between them. The typed-value tests share
 * one helper that builds a term for path k, converts a word and reads the type code and value back
 * from the term's bytes.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "teralith/schema/json_path.hpp"
#include "teralith/schema/json_term.hpp"

namespace teralith {
namespace {

using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;

TEST(JsonPath, SplitsOnUnescapedDots) {
  EXPECT_EQ(split_json_path(""), Strings{""});
  EXPECT_EQ(split_json_path("a.b"), (Strings{"a", "b"}));
  EXPECT_EQ(split_json_path("a\\.b"), Strings{"a.b"});
  EXPECT_EQ(split_json_path("a."), (Strings{"a", ""}));
  EXPECT_EQ(split_json_path(".a"), (Strings{"", "a"}));
  // A lone backslash at the end escapes nothing and is dropped, whereas the doubled one in the
  // next case yields a literal backslash and leaves the dot after it as a separator.
  EXPECT_EQ(split_json_path("a\\"), Strings{"a"});
  EXPECT_EQ(split_json_path("a\\\\.b"), (Strings{"a\\", "b"}));
  EXPECT_EQ(split_json_path("a\\.b.c"), (Strings{"a.b", "c"}));
}

TEST(JsonPath, ExpandDotsTurnsEscapedDotsIntoSeparators) {
  EXPECT_EQ(Term::from_field_json_path(Field(0), "a\\.b.c", true).serialized_term(),
            (Bytes{'j', 'a', 1, 'b', 1, 'c', 0}));
  EXPECT_EQ(Term::from_field_json_path(Field(0), "a\\.b.c", false).serialized_term(),
            (Bytes{'j', 'a', '.', 'b', 1, 'c', 0}));
  EXPECT_EQ(json_path_column_name("my.field", "x.y", true), "my.field\x01x\x01y");
  // The literal is split because a hex escape takes in every hex digit that follows: \x01a would
  // be read as the single byte 0x1A.
  EXPECT_EQ(json_path_column_name("f", "a\\.b", false), "f\x01" "a.b");
  EXPECT_EQ(json_path_column_name("f", "a\\.b", true), "f\x01" "a\x01" "b");
}

TEST(JsonPathWriter, PushAndPopFollowNesting) {
  JsonPathWriter w;
  w.push("a");
  w.push("b.c");
  EXPECT_EQ(w.as_str(), "a\x01" "b.c");
  w.pop();
  w.set_expand_dots(true);
  w.push("d.e");
  EXPECT_EQ(w.as_str(), "a\x01" "d\x01" "e");
  w.pop();
  w.pop();
  EXPECT_EQ(w.as_str(), "");
  w.push("");
  w.push("x");  // the second segment gets a separator even after an empty first one
  EXPECT_EQ(w.as_str(), "\x01x");
  w.clear();
  EXPECT_EQ(w.as_str(), "");
}

// The typed value appended for a word: its code and value bytes, or "none".
std::string typed(std::string_view word, bool truncate = false) {
  const Term base = Term::from_field_json_path(Field(0), "k", false);
  const auto term = convert_to_fast_value_and_append_to_json_term(base, word, truncate);
  if (!term) return "none";
  const auto bytes = term->serialized_term();
  // Path k takes the bytes 'j', 'k' and 0, so the type code sits at index 3 and the value follows,
  // most significant byte first.
  std::string out(1, static_cast<char>(bytes[3]));
  uint64_t v = 0;
  for (size_t i = 4; i < bytes.size(); ++i) v = (v << 8) | bytes[i];
  return out + ":" + std::to_string(v);
}

TEST(JsonTerm, QueryWordsBecomeTypedValues) {
  // The expected numbers use forms that sort correctly as unsigned: flipping the sign bit puts -7
  // at 2^63 - 7, below 42 at 2^63 + 42. Doubles set the top bit when positive and invert all bits
  // when negative; dates reuse the signed form.
  const auto i = [](int64_t v) { return "i:" + std::to_string(static_cast<uint64_t>(v) ^ (uint64_t{1} << 63)); };
  const auto u = [](uint64_t v) { return "u:" + std::to_string(v); };
  const auto f = [](double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    return "f:" + std::to_string((bits >> 63) == 0 ? bits | (uint64_t{1} << 63) : ~bits);
  };
  const auto d = [&](int64_t nanos) { return "d:" + i(nanos).substr(2); };
  EXPECT_EQ(typed("42"), i(42));
  EXPECT_EQ(typed("+42"), i(42));
  EXPECT_EQ(typed("-7"), i(-7));
  EXPECT_EQ(typed("18446744073709551615"), u(UINT64_MAX));
  EXPECT_EQ(typed("9223372036854775808"), u(uint64_t{1} << 63));
  EXPECT_EQ(typed("3.0"), i(3));
  EXPECT_EQ(typed("3.5"), f(3.5));
  EXPECT_EQ(typed("-3.5e0"), f(-3.5));
  EXPECT_EQ(typed("1e300"), f(1e300));
  EXPECT_EQ(typed("1e400"), f(HUGE_VAL));
  // Too small for a double, this becomes 0, and a float with no fraction is then turned into an
  // integer just as 3.0 is.
  EXPECT_EQ(typed("1e-400"), i(0));
  EXPECT_EQ(typed("9223372036854775808.0"), i(INT64_MAX));   // 2^63 saturates
  EXPECT_EQ(typed("-9223372036854775809"), i(INT64_MIN));    // below the signed range, as a float
  EXPECT_EQ(typed("18446744073709551616"), u(UINT64_MAX));   // 2^64 saturates
  EXPECT_EQ(typed("1e19"), u(10'000'000'000'000'000'000u));
  EXPECT_EQ(typed("true"), "o:1");
  EXPECT_EQ(typed("false"), "o:0");
  EXPECT_EQ(typed("2024-01-01T00:00:00Z"), d(1'704'067'200'000'000'000));
  // Truncation drops the .75, leaving 10:00:00+02:00, which is 08:00:00 UTC; without it the same
  // instant keeps its 750,000,000 ns.
  EXPECT_EQ(typed("2024-05-01T10:00:00.75+02:00", true), d(1'714'550'400'000'000'000));
  EXPECT_EQ(typed("2024-05-01T10:00:00.75+02:00", false), d(1'714'550'400'750'000'000));
  for (const char* none : {"True", "yes", "", "inf", "nan", "1.2.3", "0x10", "1e", ".", "2024-13-01T00:00:00Z", "12 apples"}) {
    EXPECT_EQ(typed(none), "none") << none;
  }
  EXPECT_EQ(typed(".5"), f(0.5));
}

TEST(JsonTermDeathTest, NeedsAJsonTermWithAnEmptyValue) {
  EXPECT_DEATH(convert_to_fast_value_and_append_to_json_term(Term::from_field_text(Field(0), "x"), "1", false),
               "expecting a Term with a json type and json path");
  Term filled = Term::from_field_json_path(Field(0), "k", false);
  filled.append_type_and_str("x");
  EXPECT_DEATH(convert_to_fast_value_and_append_to_json_term(filled, "1", false), "JSON value bytes should be empty");
}

TEST(IndexingPositionsPerPath, ClearingGivesFreshZeroStates) {
  IndexingPositionsPerPath positions;
  positions.get_position_from_id(3).num_tokens = 5;
  positions.get_position_from_id(3).end_position = 9;
  EXPECT_EQ(positions.get_position_from_id(3), (IndexingPosition{5, 9}));
  EXPECT_EQ(positions.get_position_from_id(4), IndexingPosition{});
  positions.clear();
  EXPECT_EQ(positions.get_position_from_id(3), IndexingPosition{});
}

}  // namespace
}  // namespace teralith
