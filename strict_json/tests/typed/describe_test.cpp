// How values are named inside messages ("invalid type: {found}, expected ...").

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "strict_json/json.hpp"

namespace strict_json {
namespace {

// Checks how describe names a Value, then the messages built around that name. Two tables cover
// describe alone, first by kind and then by the escaping of strings. The last two tests call the
// error builders, once with places handed in and once with places taken from parsed values. In
// these checks `message` is the bare text, while to_string adds the place when one is known.
TEST(Describe, EveryKind) {
  struct Case {
    Value value;
    std::string text;
  } cases[] = {
      {Value(), "null"},
      {Value(true), "boolean `true`"},
      {Value(false), "boolean `false`"},
      {Value::uint(5), "integer `5`"},
      {Value::uint(18446744073709551615u), "integer `18446744073709551615`"},
      {Value::integer(-5), "integer `-5`"},
      {Value::number(240.5), "floating point `240.5`"},
      {Value::number(240.0), "floating point `240.0`"},
      {Value::number(-0.0), "floating point `-0.0`"},
      {Value::number(1e21), "floating point `1e21`"},
      {Value::number(1.5e-7), "floating point `1.5e-7`"},
      {Value::number(NAN), "floating point `NaN`"},
      {Value::number(INFINITY), "floating point `inf`"},
      {Value::number(-INFINITY), "floating point `-inf`"},
      {Value("abc"), "string \"abc\""},
      {Value(""), "string \"\""},
      {Value::array(), "sequence"},
      {Value::object(), "map"},
  };
  // Whole floats keep their `.0`, so that 240.0 is not taken for the integer 240, and negative
  // zero keeps its sign. NaN and the infinities are built in code because parse refuses such text.
  for (const Case& c : cases) EXPECT_EQ(describe(c.value), c.text);
}

TEST(Describe, StringsAreShownEscaped) {
  struct Case {
    std::string in, shown;
  } cases[] = {
      {"say \"hi\"", R"(string "say \"hi\"")"},
      {"C:\\dir", R"(string "C:\\dir")"},
      {"a\nb\tc\rd", R"(string "a\nb\tc\rd")"},
      {std::string("\0", 1), R"(string "\0")"},
      {"\x1b[0m\x7f", R"(string "\u{1b}[0m\u{7f}")"},
      {"it's", "string \"it's\""},
      {"caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80", "string \"caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80\""},
      {"no\xc2\xa0" "break", R"(string "no\u{a0}break")"},
      {"e\xcc\x81", R"(string "e\u{301}")"},       // combining acute accent
      {"\xe2\x80\x8b", R"(string "\u{200b}")"},    // zero-width space
      {"\xc2\x85", R"(string "\u{85}")"},          // C1 control
  };
  for (const Case& c : cases) EXPECT_EQ(describe(Value(c.in)), c.shown) << c.in;
}

TEST(Messages, Forms) {
  // Passed to the builders that take a place as an argument; `{}` in its position gives an error
  // without one. invalid_type and invalid_value take no place here, as theirs comes from the
  // value.
  const Position at{3, 7};
  EXPECT_EQ(invalid_type(Value(), "a string").message, "invalid type: null, expected a string");
  EXPECT_EQ(invalid_value(Value::integer(-1), "u32").message, "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(invalid_length(2, "struct X with 3 elements", at).to_string(),
            "invalid length 2, expected struct X with 3 elements at line 3 column 7");
  EXPECT_EQ(missing_field("path", at).to_string(), "missing field `path` at line 3 column 7");
  EXPECT_EQ(duplicate_field("path", {}).to_string(), "duplicate field `path`");
  EXPECT_EQ(custom("anything", at).to_string(), "anything at line 3 column 7");

  // The wording depends on how many names there are: none, one, two joined by "or", or a list
  // after "one of". Fields and variants follow the same pattern.
  std::string_view one[] = {"a"};
  std::string_view two[] = {"openai", "anthropic"};
  std::string_view three[] = {"none", "lz4", "zstd"};
  EXPECT_EQ(unknown_field("x", {}, {}).message, "unknown field `x`, there are no fields");
  EXPECT_EQ(unknown_field("x", one, {}).message, "unknown field `x`, expected `a`");
  EXPECT_EQ(unknown_field("x", two, {}).message, "unknown field `x`, expected `openai` or `anthropic`");
  EXPECT_EQ(unknown_field("x", three, {}).message, "unknown field `x`, expected one of `none`, `lz4`, `zstd`");
  EXPECT_EQ(unknown_variant("x", {}, {}).message, "unknown variant `x`, there are no variants");
  EXPECT_EQ(unknown_variant("OpenAI", two, at).to_string(),
            "unknown variant `OpenAI`, expected `openai` or `anthropic` at line 3 column 7");
  EXPECT_EQ(unknown_variant("zst", three, {}).message, "unknown variant `zst`, expected one of `none`, `lz4`, `zstd`");
}

// Messages about a value read from text point just past it (past the opening bracket
// for arrays and objects); about a value built in code, nowhere.
TEST(Messages, PlaceOfTheFoundValue) {
  // The string "x" fills columns 7 to 9, so its message says 9. The array is reported at its
  // opening bracket, column 17, although it ends at 19, and 2.5 at its last digit, column 29.
  auto v = parse("{\"a\": \"x\", \"b\": [1], \"c\": 2.5}");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(invalid_type(*v->find("a"), "u8").to_string(),
            "invalid type: string \"x\", expected u8 at line 1 column 9");
  EXPECT_EQ(invalid_type(*v->find("b"), "u8").to_string(), "invalid type: sequence, expected u8 at line 1 column 17");
  EXPECT_EQ(invalid_type(*v->find("c"), "u8").to_string(),
            "invalid type: floating point `2.5`, expected u8 at line 1 column 29");
  EXPECT_EQ(invalid_type(*v, "u8").to_string(), "invalid type: map, expected u8 at line 1 column 1");
  EXPECT_EQ(invalid_type(Value("x"), "u8").to_string(), "invalid type: string \"x\", expected u8");
}

}  // namespace
}  // namespace strict_json
