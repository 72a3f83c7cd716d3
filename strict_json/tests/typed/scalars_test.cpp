// Scalar readers: what each accepts, and the exact refusal for the rest, positioned just
// past the value read from text.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "strict_json/json.hpp"

namespace strict_json {
namespace {

// Reads `text` with `read` and gives the result as text: the value, or "error: ...".
template <class T>
std::string read_as(std::string_view text, std::expected<T, Error> (*read)(const Value&)) {
  // Reading goes through parse, so refusals carry a line and column. The prefixes keep the two
  // failures apart: "syntax: " when the text is not accepted as JSON, "error: " when the reader
  // refuses a value that parsed.
  auto v = parse(text);
  if (!v) return "syntax: " + v.error().to_string();
  auto r = read(*v);
  if (!r) return "error: " + r.error().to_string();
  // The branches must be chosen at compile time because std::to_string does not take a
  // std::string, and it would spell a bool as 1 or 0. An 8-bit integer is promoted to int there,
  // so 255 prints as "255" and not as a character.
  if constexpr (std::is_same_v<T, std::string>) {
    return *r;
  } else if constexpr (std::is_same_v<T, bool>) {
    return *r ? "true" : "false";
  } else if constexpr (std::is_floating_point_v<T>) {
    // A float is widened first, so its digits are those of the exact double it becomes.
    // std::to_string would give six fixed decimals instead.
    return format_float(static_cast<double>(*r));
  } else {
    return std::to_string(*r);
  }
}

// One table row: `reader` picks the function in run, `text` is the JSON handed to it, and `result`
// is the whole output of read_as, prefix and position included.
struct ScalarCase {
  std::string reader;
  std::string text;
  std::string result;
};

// Each reader has its own result type, so the name is matched here and T is deduced from the
// function pointer. An unknown name yields a text that no row expects, so a misspelt `reader`
// fails its case instead of passing unnoticed.
std::string run(const ScalarCase& c) {
  if (c.reader == "u8") return read_as(c.text, &read_u8);
  if (c.reader == "u16") return read_as(c.text, &read_u16);
  if (c.reader == "u32") return read_as(c.text, &read_u32);
  if (c.reader == "u64") return read_as(c.text, &read_u64);
  if (c.reader == "i8") return read_as(c.text, &read_i8);
  if (c.reader == "i16") return read_as(c.text, &read_i16);
  if (c.reader == "i32") return read_as(c.text, &read_i32);
  if (c.reader == "i64") return read_as(c.text, &read_i64);
  if (c.reader == "f32") return read_as(c.text, &read_f32);
  if (c.reader == "f64") return read_as(c.text, &read_f64);
  if (c.reader == "string") return read_as(c.text, &read_string);
  if (c.reader == "bool") return read_as(c.text, &read_bool);
  return "no such reader";
}

class ScalarReader : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(ScalarReader, Reads) { EXPECT_EQ(run(GetParam()), GetParam().result); }

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ScalarCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const ScalarCase& c, std::ostream* os) { *os << c.reader << " of " << c.text; }

const ScalarCase kRanges[] = {
    {"u32", "0", "0"},
    {"u32", "4294967295", "4294967295"},
    {"u32", "-0", "0"},
    {"u32", "4294967296", "error: invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
    {"u32", "-1", "error: invalid value: integer `-1`, expected u32 at line 1 column 2"},
    {"u32", "240.5", "error: invalid type: floating point `240.5`, expected u32 at line 1 column 5"},
    {"u32", "240.0", "error: invalid type: floating point `240.0`, expected u32 at line 1 column 5"},
    {"u8", "255", "255"},
    {"u8", "256", "error: invalid value: integer `256`, expected u8 at line 1 column 3"},
    {"u16", "65536", "error: invalid value: integer `65536`, expected u16 at line 1 column 5"},
    {"u64", "18446744073709551615", "18446744073709551615"},
    {"u64", "18446744073709551616",
     "error: invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20"},
    {"u64", "-1", "error: invalid value: integer `-1`, expected u64 at line 1 column 2"},
    {"i8", "-128", "-128"},
    {"i8", "127", "127"},
    {"i8", "128", "error: invalid value: integer `128`, expected i8 at line 1 column 3"},
    {"i8", "-129", "error: invalid value: integer `-129`, expected i8 at line 1 column 4"},
    {"i16", "-32769", "error: invalid value: integer `-32769`, expected i16 at line 1 column 6"},
    {"i32", "2147483648", "error: invalid value: integer `2147483648`, expected i32 at line 1 column 10"},
    {"i64", "-9223372036854775808", "-9223372036854775808"},
    {"i64", "9223372036854775807", "9223372036854775807"},
    {"i64", "9223372036854775808",
     "error: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
    {"i64", "1.5", "error: invalid type: floating point `1.5`, expected i64 at line 1 column 3"},
    {"i64", "\"5\"", "error: invalid type: string \"5\", expected i64 at line 1 column 3"},
};
// Generated test names end in the row's index, so a row inserted in the middle renumbers those
// after it.
INSTANTIATE_TEST_SUITE_P(Integers, ScalarReader, ::testing::ValuesIn(kRanges));

// Integers are accepted by the float readers and converted, with rounding where needed:
// 18446744073709551615 becomes 1.8446744073709552e19. The 0.1 row for f32 computes its expectation
// because 0.1f widened to double is not the double 0.1 and has a longer spelling.
const ScalarCase kFloats[] = {
    {"f64", "240.5", "240.5"},
    {"f64", "3", "3.0"},
    {"f64", "-3", "-3.0"},
    {"f64", "18446744073709551615", "1.8446744073709552e19"},
    {"f32", "0.1", format_float(static_cast<double>(0.1f))},
    {"f32", "7", "7.0"},
    {"f64", "null", "error: invalid type: null, expected f64 at line 1 column 4"},
    {"f32", "true", "error: invalid type: boolean `true`, expected f32 at line 1 column 4"},
    {"f64", "\"1.5\"", "error: invalid type: string \"1.5\", expected f64 at line 1 column 5"},
};
INSTANTIATE_TEST_SUITE_P(Floats, ScalarReader, ::testing::ValuesIn(kFloats));

// Containers are reported at their opening bracket, unlike scalars, which are reported at their
// end: ` {}` gives column 2, while `"x"` gives column 3, its closing quote.
const ScalarCase kOthers[] = {
    {"string", "\"\"", ""},
    {"string", "\"a\\nb\"", "a\nb"},
    {"string", "null", "error: invalid type: null, expected a string at line 1 column 4"},
    {"string", "5", "error: invalid type: integer `5`, expected a string at line 1 column 1"},
    {"string", "-5", "error: invalid type: integer `-5`, expected a string at line 1 column 2"},
    {"string", "[\"a\"]", "error: invalid type: sequence, expected a string at line 1 column 1"},
    {"string", " {}", "error: invalid type: map, expected a string at line 1 column 2"},
    {"bool", "true", "true"},
    {"bool", "false", "false"},
    {"bool", "\"x\"", "error: invalid type: string \"x\", expected a boolean at line 1 column 3"},
    {"bool", "0", "error: invalid type: integer `0`, expected a boolean at line 1 column 1"},
    {"bool", "null", "error: invalid type: null, expected a boolean at line 1 column 4"},
};
INSTANTIATE_TEST_SUITE_P(StringsAndBooleans, ScalarReader, ::testing::ValuesIn(kOthers));

TEST(ReadOptional, NullIsNoneAnythingElseIsRead) {
  std::function<std::expected<std::string, Error>(const Value&)> read = read_string;
  auto none = read_optional<std::string>(Value(), read);
  ASSERT_TRUE(none.has_value());
  // There are two layers: the outer expected tells whether reading succeeded, the inner optional
  // whether there was a value. Null is a success with an empty optional, not an error.
  EXPECT_FALSE(none->has_value());
  auto some = read_optional<std::string>(Value("x"), read);
  ASSERT_TRUE(some.has_value());
  EXPECT_EQ(**some, "x");
  auto bad = read_optional<std::string>(Value::uint(1), read);
  ASSERT_FALSE(bad.has_value());
  // `message` is compared instead of to_string(), and it holds the reason alone. A present value
  // of the wrong kind stays an error and does not turn into an empty optional.
  EXPECT_EQ(bad.error().message, "invalid type: integer `1`, expected a string");
}

}  // namespace
}  // namespace strict_json
