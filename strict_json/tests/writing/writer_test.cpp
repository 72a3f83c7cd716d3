// The writer's exact bytes: settings and meta files are compared byte for byte, and
// the web interface and stored documents read what it writes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "strict_json/json.hpp"

namespace strict_json {
namespace {

// Compares the text of write_compact and write_pretty with exact expected strings. The value built
// here, with each kind of scalar and with empty and nested containers, goes through both writers,
// so the two layouts can be read side by side. The later tests use small values for escapes and
// number limits.
Value sample() {
  Value v = Value::object();
  v.set("name", Value("wiki"));
  v.set("count", Value::uint(3));
  v.set("delta", Value::integer(-7));
  v.set("ratio", Value::number(0.5));
  v.set("on", Value(true));
  v.set("none", Value());
  // set and push return a reference to the element now held by the container, so the list is
  // filled in place.
  Value& list = v.set("list", Value::array());
  list.push(Value::uint(1));
  list.push(Value::object());
  list.push(Value::array());
  Value& inner = list.push(Value::object());
  inner.set("k", Value("v"));
  v.set("empty", Value::object());
  return v;
}

TEST(WriteCompact, NoWhiteSpaceMembersInOrder) {
  EXPECT_EQ(write_compact(sample()),
            R"({"name":"wiki","count":3,"delta":-7,"ratio":0.5,"on":true,"none":null,)"
            R"("list":[1,{},[],{"k":"v"}],"empty":{}})");
}

// Empty containers stay on one line at any depth, while filled ones put each element on its own
// line.
TEST(WritePretty, TwoSpacesALevelNoFinalNewline) {
  EXPECT_EQ(write_pretty(sample()),
            "{\n"
            "  \"name\": \"wiki\",\n"
            "  \"count\": 3,\n"
            "  \"delta\": -7,\n"
            "  \"ratio\": 0.5,\n"
            "  \"on\": true,\n"
            "  \"none\": null,\n"
            "  \"list\": [\n"
            "    1,\n"
            "    {},\n"
            "    [],\n"
            "    {\n"
            "      \"k\": \"v\"\n"
            "    }\n"
            "  ],\n"
            "  \"empty\": {}\n"
            "}");
}

TEST(WritePretty, ScalarsAndEmptyContainersAlone) {
  EXPECT_EQ(write_pretty(Value::object()), "{}");
  EXPECT_EQ(write_pretty(Value::array()), "[]");
  EXPECT_EQ(write_pretty(Value("x")), "\"x\"");
  // The value was made as a floating point number, so it keeps a fraction and does not read back
  // as an integer.
  EXPECT_EQ(write_pretty(Value::number(1)), "1.0");
}

// The control row gives its length because a plain literal would end at the leading zero byte.
// Byte 0x7f is left raw, as are multi-byte UTF-8 sequences.
TEST(WriteStrings, EscapesOnlyQuoteBackslashAndControls) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"\"q\" \\b/", R"("\"q\" \\b/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x1b[0m", R"("\u001b[0m")"},
      {"\x7f", "\"\x7f\""},
      {"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xe2\x80\xa8", "\"\xe2\x80\xa8\""},  // line separator stays raw
  };
  for (const Case& c : cases) {
    EXPECT_EQ(write_compact(Value(c.in)), c.out);
    Value obj = Value::object();
    obj.set(c.in, Value());
    // `c.out` already holds the quotes, so only the braces and the null are added around it.
    EXPECT_EQ(write_compact(obj), "{" + c.out + ":null}");  // keys the same way
  }
}

TEST(WriteNumbers, IntegersDecimalFloatsSpelledNonFiniteAsNull) {
  // This maximum does not fit a signed 64-bit integer, so it needs the unsigned form.
  EXPECT_EQ(write_compact(Value::uint(std::numeric_limits<uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(write_compact(Value::integer(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(write_compact(Value::number(240.0)), "240.0");
  // JSON has no spelling for NaN or infinity.
  EXPECT_EQ(write_compact(Value::number(NAN)), "null");
  EXPECT_EQ(write_compact(Value::number(-INFINITY)), "null");
}

}  // namespace
}  // namespace strict_json
