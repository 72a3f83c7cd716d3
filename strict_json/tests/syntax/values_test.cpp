// What a text reads as: number classes, exact floats, strings and escapes, member order
// and duplicates, and the places recorded for later error messages.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "strict_json/json.hpp"

namespace strict_json {
namespace {

// Parses valid texts and checks the resulting Values: number class and exact value, decoded
// strings, member order, places and equality. The tests get their Values from this helper, which
// reports the text and the error when parsing fails and then returns a null Value. The error is
// read only on failure, because GoogleTest does not evaluate the streamed part of a check that
// passes.
Value must_parse(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v.has_value()) << text << ": " << v.error().to_string();
  return v ? *v : Value();
}

// ---- numbers

TEST(Numbers, IntegerClassesFollowTheSign) {
  // A minus sign selects Int, even for `-0`, and an integer outside its 64-bit range falls back to
  // Float. A point or an exponent makes a Float even when the number is whole, as in `1e2`.
  struct Case {
    std::string text;
    Kind kind;
  } cases[] = {
      {"0", Kind::UInt},
      {"18446744073709551615", Kind::UInt},
      {"-1", Kind::Int},
      {"-0", Kind::Int},
      {"-9223372036854775808", Kind::Int},
      {"18446744073709551616", Kind::Float},  // beyond u64
      {"-9223372036854775809", Kind::Float},  // beyond i64
      {"1.0", Kind::Float},
      {"1e2", Kind::Float},
      {"-0.0", Kind::Float},
  };
  for (const Case& c : cases) EXPECT_EQ(must_parse(c.text).kind(), c.kind) << c.text;

  EXPECT_EQ(must_parse("18446744073709551615").as_uint(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(must_parse("-9223372036854775808").as_int(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(must_parse("-0").as_int(), 0);
  EXPECT_EQ(must_parse("18446744073709551616").as_float(), 18446744073709551616.0);
  // -2^63 - 1 has no exact double. The text and the C++ literal both round to -2^63, so they
  // agree.
  EXPECT_EQ(must_parse("-9223372036854775809").as_float(), -9223372036854775809.0);
}

TEST(Numbers, FloatsAreTheNearestDouble) {
  // The expected values are C++ literals, so the compiler's rounding is the reference.
  // 9007199254740993 is 2^53 + 1, halfway between two doubles, and the tie goes to the even one,
  // ...992. 2.4703282292062328e-324 is just over half the smallest subnormal and so rounds up to
  // it.
  struct Case {
    std::string text;
    double value;
  } cases[] = {
      {"0.1", 0.1},
      {"240.5", 240.5},
      {"-1.5e-7", -1.5e-7},
      {"1E3", 1000.0},
      {"1e+3", 1000.0},
      {"2.2250738585072014e-308", 2.2250738585072014e-308},
      {"5e-324", 5e-324},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      // Halfway cases and long digit strings that a naive scaling gets wrong.
      {"9007199254740993.0", 9007199254740992.0},
      {"0.30000000000000004", 0.30000000000000004},
      {"2.4703282292062328e-324", 5e-324},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"0.000000000000000000000000000000000000000000001", 1e-45},
  };
  for (const Case& c : cases) {
    Value v = must_parse(c.text);
    ASSERT_TRUE(v.is_float()) << c.text;
    EXPECT_EQ(v.as_float(), c.value) << c.text;
  }
}

// A number too small for a double is no error, unlike one too large. Zero digits stay zero
// whatever the exponent, so `0e999999999999` is not out of range.
TEST(Numbers, TooSmallReadsAsSignedZero) {
  for (std::string text : {"1e-400", "-1e-400", "0e999999999999", "1e-99999999999999", "-0.0e400"}) {
    Value v = must_parse(text);
    ASSERT_TRUE(v.is_float()) << text;
    EXPECT_EQ(v.as_float(), 0.0) << text;
    // The sign needs a check of its own, since 0.0 == -0.0 is true.
    EXPECT_EQ(std::signbit(v.as_float()), text[0] == '-') << text;
  }
}

// ---- strings

TEST(Strings, EscapesDecode) {
  EXPECT_EQ(must_parse(R"("\" \\ \/ \b \f \n \r \t")").as_string(), "\" \\ / \b \f \n \r \t");
  EXPECT_EQ(must_parse(R"("\u0041\u00e9\u20AC")").as_string(), "A\xc3\xa9\xe2\x82\xac");
  // The expected string is built with a count, because a literal converted from a pointer would
  // end at the NUL and be empty.
  EXPECT_EQ(must_parse(R"("\u0000")").as_string(), std::string(1, '\0'));
  EXPECT_EQ(must_parse(R"("a\u0000b")").as_string().size(), 3u);
}

TEST(Strings, SurrogatePairsJoin) {
  // The pair joins as 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, where 0x3D and 0x200 are the
  // offsets of the halves from 0xD800 and 0xDC00.
  EXPECT_EQ(must_parse(R"("\ud83d\ude00")").as_string(), "\xf0\x9f\x98\x80");  // U+1F600
  EXPECT_EQ(must_parse(R"("\uD800\uDC00")").as_string(), "\xf0\x90\x80\x80");  // U+10000
  EXPECT_EQ(must_parse(R"("\udbff\udfff")").as_string(), "\xf4\x8f\xbf\xbf");  // U+10FFFF
}

TEST(Strings, RawUtf8AndDeleteAreKept) {
  const std::string text = "\"\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80 \x7f\"";
  EXPECT_EQ(must_parse(text).as_string(), text.substr(1, text.size() - 2));
}

// ---- containers

TEST(Containers, ObjectsKeepOrderAndDuplicates) {
  Value v = must_parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_EQ(v.members().size(), 3u);
  EXPECT_EQ(v.members()[0].key, "b");
  EXPECT_EQ(v.members()[1].key, "a");
  EXPECT_EQ(v.find("b")->as_uint(), 3u);  // the last one
  EXPECT_EQ(v.find("a")->as_uint(), 2u);
  EXPECT_EQ(v.find("c"), nullptr);
}

TEST(Containers, WhitespaceAnywhereBetweenTokens) {
  Value v = must_parse(" \t\r\n{ \"a\" : [ 1 , { } , [ ] ] , \"b\" :null }\r\n ");
  Value expected = Value::object();
  // This reference is used up before the next set on `expected`, which may move the members and
  // invalidate it.
  Value& a = expected.set("a", Value::array());
  a.push(Value::uint(1));
  a.push(Value::object());
  a.push(Value::array());
  expected.set("b", Value());
  EXPECT_EQ(v, expected);
}

// ---- places

TEST(Places, RecordedForValuesKeysAndBrackets) {
  //                          0         1         2
  //                          0123456789012345678901234
  Value v = must_parse("{\"a\": [1, \"xy\"],\n \"bb\": {}}");
  // For an object or array, end() is the opening bracket and close() the closing one. For a
  // scalar, end() is its last byte, and key_end is the closing quote of the key.
  EXPECT_EQ(v.end(), (Position{1, 1}));
  EXPECT_EQ(v.close(), (Position{2, 10}));
  const Member& a = v.members()[0];
  EXPECT_EQ(a.key_end, (Position{1, 4}));
  EXPECT_EQ(a.value.end(), (Position{1, 7}));
  EXPECT_EQ(a.value.close(), (Position{1, 15}));
  EXPECT_EQ(a.value.items()[0].end(), (Position{1, 8}));
  EXPECT_EQ(a.value.items()[1].end(), (Position{1, 14}));
  const Member& bb = v.members()[1];
  EXPECT_EQ(bb.key_end, (Position{2, 5}));
  EXPECT_EQ(bb.value.end(), (Position{2, 8}));
  EXPECT_EQ(bb.value.close(), (Position{2, 9}));
}

TEST(Places, ColumnsCountBytes) {
  Value v = must_parse("[\"\xc3\xa9\", true]");
  // The accented letter takes two bytes, so the closing quote is in column 5, not 4.
  EXPECT_EQ(v.items()[0].end(), (Position{1, 5}));
  EXPECT_EQ(v.items()[1].end(), (Position{1, 11}));
}

TEST(Places, BuiltValuesHaveNone) {
  Value v = Value::object();
  v.set("a", Value::uint(1));
  EXPECT_FALSE(v.end().known());
  EXPECT_FALSE(v.members()[0].key_end.known());
}

// ---- equality

TEST(Equality, IgnoresPlacesButNotClassesOrOrder) {
  EXPECT_EQ(must_parse("[1, {\"a\": null}]"), must_parse("[1,{\"a\":null}]"));
  EXPECT_NE(must_parse("1"), must_parse("1.0"));
  EXPECT_NE(must_parse("{\"a\":1,\"b\":2}"), must_parse("{\"b\":2,\"a\":1}"));
  EXPECT_NE(must_parse("[1]"), must_parse("[1,1]"));
  EXPECT_NE(must_parse("\"1\""), must_parse("1"));
  // Both sides hold the same 64 bits; only the class tells -1 from 18446744073709551615.
  EXPECT_NE(must_parse("-1"), Value::uint(static_cast<uint64_t>(-1)));
  EXPECT_EQ(must_parse("-0"), Value::uint(0));  // both are the integer zero
  EXPECT_EQ(Value::integer(-5), must_parse("-5"));
  // integer() files a non-negative number as UInt, which is the class the parsed `5` has.
  EXPECT_EQ(Value::integer(5), must_parse("5"));
}

}  // namespace
}  // namespace strict_json
