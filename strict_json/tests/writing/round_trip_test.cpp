// Whatever the reader accepts, the writer writes back so that it reads as an equal value,
// compact and pretty alike.

#include <gtest/gtest.h>

#include <string>

#include "strict_json/json.hpp"

namespace strict_json {
namespace {

const char* const kTexts[] = {
    "null",
    "true",
    "[false,0,-0,-1,18446744073709551615,-9223372036854775808,18446744073709551616]",
    "[0.1,-0.0,1e300,5e-324,1.7976931348623157e308,123456789012345678901234567890.5]",
    R"({"a":{"b":{"c":[[],{},[{}]]}},"a":"dup kept","":""})",
    R"(["\"\\\/\b\f\n\r\t\u0000\u001f\u007f","\ud83d\ude00","\u00e9 raw é ✓"])",
    "{\n  \"settings\": {\n    \"theme\": \"dark\",\n    \"panel_width\": 240\n  }\n}",
};

TEST(RoundTrip, CompactAndPrettyReadBackEqual) {
  for (const char* text : kTexts) {
    auto v = parse(text);
    ASSERT_TRUE(v.has_value()) << text;
    for (const std::string& written : {write_compact(*v), write_pretty(*v)}) {
      auto back = parse(written);
      ASSERT_TRUE(back.has_value()) << written << ": " << back.error().to_string();
      EXPECT_EQ(*back, *v) << written;
    }
  }
}

TEST(RoundTrip, WritingIsStableAfterOnePass) {
  for (const char* text : kTexts) {
    auto v = parse(text);
    ASSERT_TRUE(v.has_value()) << text;
    const std::string once = write_pretty(*v);
    EXPECT_EQ(write_pretty(*parse(once)), once);
    EXPECT_EQ(write_compact(*parse(once)), write_compact(*v));
  }
}

// The deepest text the reader accepts is written and read back without hitting the limit.
TEST(RoundTrip, DeepestAcceptedNesting) {
  std::string text = std::string(127, '[') + std::string(127, ']');
  auto v = parse(text);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(write_compact(*v), text);
  EXPECT_TRUE(parse(write_pretty(*v)).has_value());
}

}  // namespace
}  // namespace strict_json
