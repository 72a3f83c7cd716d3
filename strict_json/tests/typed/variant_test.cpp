// read_variant: unit-only enumerations as a string or a one-member object.

#include <gtest/gtest.h>

#include <string>

#include "strict_json/json.hpp"

namespace strict_json {
namespace {

// Checks how read_variant turns a JSON name into its index in a list of allowed names. read_text
// parses the text, passes the value on with one of the lists, and gives back the index in decimal
// or the error's text, which the tests compare whole. The order of the names is part of the
// expectations, since "zstd" must give 2. The lengths matter too: two names are joined by "or",
// three are introduced by "one of".
constexpr std::string_view kProtocols[] = {"openai", "anthropic"};
constexpr std::string_view kCompressors[] = {"none", "lz4", "zstd"};

std::string read_text(std::string_view text, std::span<const std::string_view> variants = kProtocols) {
  auto v = parse(text);
  if (!v) return "syntax: " + v.error().to_string();
  auto r = read_variant(*v, variants);
  return r ? std::to_string(*r) : r.error().to_string();
}

TEST(Variant, ByName) {
  EXPECT_EQ(read_text(R"("openai")"), "0");
  EXPECT_EQ(read_text(R"("anthropic")"), "1");
  EXPECT_EQ(read_text(R"("zstd")", kCompressors), "2");
}

TEST(Variant, NamesMatchExactly) {
  EXPECT_EQ(read_text(R"("OpenAI")"), "unknown variant `OpenAI`, expected `openai` or `anthropic` at line 1 column 8");
  // The leading space counts towards the column: the quoted name takes nine characters from column
  // 2, so it ends at column 10.
  EXPECT_EQ(read_text(R"( "openai ")"), "unknown variant `openai `, expected `openai` or `anthropic` at line 1 column 10");
  EXPECT_EQ(read_text(R"("LZ4")", kCompressors), "unknown variant `LZ4`, expected one of `none`, `lz4`, `zstd` at line 1 column 5");
  // The braces make an empty span, which has a wording of its own because there is no name to
  // offer.
  EXPECT_EQ(read_text(R"("x")", {}), "unknown variant `x`, there are no variants at line 1 column 3");
}

TEST(Variant, ObjectWithOneNullMember) {
  EXPECT_EQ(read_text(R"({"anthropic": null})"), "1");
  // A bad name is reported at the end of the key, here column 12.
  EXPECT_EQ(read_text(R"({"Anthropic": null})"),
            "unknown variant `Anthropic`, expected `openai` or `anthropic` at line 1 column 12");
  EXPECT_EQ(read_text(R"({"openai": 1})"), "invalid type: integer `1`, expected unit at line 1 column 12");
  EXPECT_EQ(read_text(R"({"openai": {}})"), "invalid type: map, expected unit at line 1 column 12");
  // No member and two members are refused alike, at the opening brace, before any name matters.
  EXPECT_EQ(read_text("{}"), "invalid value: map, expected map with a single key at line 1 column 1");
  EXPECT_EQ(read_text(R"({"openai": null, "anthropic": null})"),
            "invalid value: map, expected map with a single key at line 1 column 1");
}

TEST(Variant, OtherKindsRefused) {
  EXPECT_EQ(read_text("5"), "invalid type: integer `5`, expected string or map at line 1 column 1");
  EXPECT_EQ(read_text("null"), "invalid type: null, expected string or map at line 1 column 4");
  EXPECT_EQ(read_text(R"(["openai"])"), "invalid type: sequence, expected string or map at line 1 column 1");
  // This value was built in code and not parsed, so its error ends without a position.
  EXPECT_EQ(read_variant(Value(true), kProtocols).error().to_string(),
            "invalid type: boolean `true`, expected string or map");
}

}  // namespace
}  // namespace strict_json
