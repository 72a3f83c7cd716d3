// Every way a text can fail to be JSON, with the exact message and the place it is
// reported at: callers show both to the user, and stored-file error reports embed them.

#include <gtest/gtest.h>

#include <string>

#include "strict_json/json.hpp"

namespace strict_json {
namespace {

// Feeds malformed texts to parse and compares the message and the place of each refusal. Tables of
// rows run through one parameterised test, and separate tests cover how the place is joined to the
// message and how deep nesting may go. Lines count from 1. A column is the number of bytes taken
// on the line when the fault is noticed, so it is 0 for an empty text or straight after a newline.
struct SyntaxCase {
  std::string text;
  std::string message;
  uint32_t line;
  uint32_t column;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. PrintToString
// quotes the text and escapes control bytes, so a failing row can be read in the log.
void PrintTo(const SyntaxCase& c, std::ostream* os) { *os << "text " << ::testing::PrintToString(c.text); }

// Holds no state; it ties the test body to the row type. A table runs only if an
// INSTANTIATE_TEST_SUITE_P line names it, so a new one needs its own.
class SyntaxError : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(SyntaxError, FailsWithMessageAndPlace) {
  const SyntaxCase& c = GetParam();
  auto v = parse(c.text);
  // Must stop the test here, since error() on a result that holds a value is undefined. The text
  // written after it shows what the input was wrongly read as.
  ASSERT_FALSE(v.has_value()) << write_compact(*v);
  EXPECT_EQ(v.error().message, c.message);
  EXPECT_EQ(v.error().position, (Position{c.line, c.column}));
}

const SyntaxCase kEndOfText[] = {
    {"", "EOF while parsing a value", 1, 0},
    {"   ", "EOF while parsing a value", 1, 3},
    {"\n\n", "EOF while parsing a value", 3, 0},
    {"[", "EOF while parsing a list", 1, 1},
    {"[1", "EOF while parsing a list", 1, 2},
    {"[1,", "EOF while parsing a value", 1, 3},
    {"{", "EOF while parsing an object", 1, 1},
    {"{\"a\"", "EOF while parsing an object", 1, 4},
    {"{\"a\":", "EOF while parsing a value", 1, 5},
    {"{\"a\":1", "EOF while parsing an object", 1, 6},
    {"{\"a\":1,", "EOF while parsing a value", 1, 7},
    {"\"abc", "EOF while parsing a string", 1, 4},
    {"\"\\", "EOF while parsing a string", 1, 2},
    {"\"\\u12\"", "EOF while parsing a string", 1, 6},
    {"\"\\ud800", "EOF while parsing a string", 1, 7},
    {"\"\\ud800\\", "EOF while parsing a string", 1, 8},
    {"nul", "EOF while parsing a value", 1, 3},
    {"fals", "EOF while parsing a value", 1, 4},
    {"-", "EOF while parsing a value", 1, 1},
    {"1.", "EOF while parsing a value", 1, 2},
    {"1e", "EOF while parsing a value", 1, 2},
    {"1e+", "EOF while parsing a value", 1, 3},
};
INSTANTIATE_TEST_SUITE_P(EndOfText, SyntaxError, ::testing::ValuesIn(kEndOfText));

const SyntaxCase kStructure[] = {
    {"[1,]", "trailing comma", 1, 4},
    {"[1,\n]", "trailing comma", 2, 1},
    {"{\"a\":1,}", "trailing comma", 1, 8},
    {"[1 2]", "expected `,` or `]`", 1, 4},
    {"[1:2]", "expected `,` or `]`", 1, 3},
    {"{\"a\" 1}", "expected `:`", 1, 6},
    {"{\"a\",1}", "expected `:`", 1, 5},
    {"{\"a\":1 \"b\":2}", "expected `,` or `}`", 1, 8},
    {"{\"a\":1]", "expected `,` or `}`", 1, 7},
    {"{1:2}", "key must be a string", 1, 2},
    {"{\"a\":1,2:3}", "key must be a string", 1, 8},
    {"{,}", "key must be a string", 1, 2},
    {"x", "expected value", 1, 1},
    {"]", "expected value", 1, 1},
    {".5", "expected value", 1, 1},
    {"+1", "expected value", 1, 1},
    {"[,1]", "expected value", 1, 2},
    {"'a'", "expected value", 1, 1},
    {"\xc3\xa9", "expected value", 1, 1},
    {"nulx", "expected ident", 1, 4},
    {"trux", "expected ident", 1, 4},
    {"falsy", "expected ident", 1, 5},
    {"NaN", "expected value", 1, 1},
    {"1 2", "trailing characters", 1, 3},
    {"[1]]", "trailing characters", 1, 4},
    {"{} x", "trailing characters", 1, 4},
    {"null\n\nnull", "trailing characters", 3, 1},
    {"{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:`", 3, 7},
};
INSTANTIATE_TEST_SUITE_P(Structure, SyntaxError, ::testing::ValuesIn(kStructure));

// A malformed number is reported at the byte that breaks the grammar, one that is too large at the
// last byte of the literal. For `[1.7976931348623159e308]` that is the bracket plus 22 bytes,
// column 23. In `123456789e301` the exponent alone would fit, but the digits before it add eight
// more powers of ten. In the last row column 12 is the tenth 9: nine of them still fit 32 bits,
// ten do not.
const SyntaxCase kNumbers[] = {
    {"01", "invalid number", 1, 2},
    {"-01", "invalid number", 1, 3},
    {"-x", "invalid number", 1, 2},
    {"-.5", "invalid number", 1, 2},
    {"1.x", "invalid number", 1, 3},
    {"1.e5", "invalid number", 1, 3},
    {"1ex", "invalid number", 1, 3},
    {"1e+x", "invalid number", 1, 4},
    {"1e400", "number out of range", 1, 5},
    {"-1e400", "number out of range", 1, 6},
    {"[1.7976931348623159e308]", "number out of range", 1, 23},
    {"123456789e301", "number out of range", 1, 13},
    // An exponent past 32 bits is refused where it is noticed, not at the literal's end.
    {"1e99999999999999", "number out of range", 1, 12},
};
INSTANTIATE_TEST_SUITE_P(Numbers, SyntaxError, ::testing::ValuesIn(kNumbers));

const SyntaxCase kStrings[] = {
    {"\"a\\x\"", "invalid escape", 1, 4},
    {"\"\\U0041\"", "invalid escape", 1, 3},
    {"\"\\u12G4\"", "invalid escape", 1, 7},
    {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string", 2, 0},
    {"\"\t\"", "control character (\\u0000-\\u001F) found while parsing a string", 1, 2},
    {std::string("\"\0\"", 3), "control character (\\u0000-\\u001F) found while parsing a string", 1, 2},
    {"{\"k\x1f\":1}", "control character (\\u0000-\\u001F) found while parsing a string", 1, 4},
    // Surrogates must pair: a trailing one alone, a leading one followed by anything
    // but \u and a trailing one.
    {"\"\\udc00\"", "lone leading surrogate in hex escape", 1, 7},
    {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape", 1, 13},
    {"\"\\ud800\\ud800\"", "lone leading surrogate in hex escape", 1, 13},
    {"\"\\ud800\"", "unexpected end of hex escape", 1, 8},
    {"\"\\ud800x\"", "unexpected end of hex escape", 1, 8},
    {"\"\\ud800\\n\"", "unexpected end of hex escape", 1, 9},
};
INSTANTIATE_TEST_SUITE_P(Strings, SyntaxError, ::testing::ValuesIn(kStrings));

// Text that is not UTF-8 fails where the bad byte is, in values and in keys alike.
const SyntaxCase kInvalidUtf8[] = {
    {"\"\xff\"", "invalid unicode code point", 1, 2},
    {"\"ab\x80\"", "invalid unicode code point", 1, 4},
    {"\"\xc3\"", "invalid unicode code point", 1, 3},             // lead byte, no continuation
    {"\"\xc0\x80\"", "invalid unicode code point", 1, 2},         // overlong NUL
    {"\"\xe0\x80\x80\"", "invalid unicode code point", 1, 3},     // overlong
    {"\"\xed\xa0\x80\"", "invalid unicode code point", 1, 3},     // encoded surrogate
    {"\"\xf4\x90\x80\x80\"", "invalid unicode code point", 1, 3}, // above U+10FFFF
    {"\"\xf5\x80\x80\x80\"", "invalid unicode code point", 1, 2},
    {"\"\xe2\x82x\"", "invalid unicode code point", 1, 4},
    {"{\"\xfe\":1}", "invalid unicode code point", 1, 3},
    {"\"\xc3", "EOF while parsing a string", 1, 2},
    {"\xff", "expected value", 1, 1},
    {"1\xff", "trailing characters", 1, 2},
};
// In the string rows above, the column is that of the first byte that cannot continue a valid
// sequence. After \xe0 the next byte must be \xa0 to \xbf, so \x80 in column 3 is blamed, while
// \xc0 can start nothing and is blamed itself. If the text ends inside a sequence, the end of text
// is reported instead.
INSTANTIATE_TEST_SUITE_P(InvalidUtf8, SyntaxError, ::testing::ValuesIn(kInvalidUtf8));

TEST(SyntaxErrorText, ShowsThePlaceAfterTheMessage) {
  EXPECT_EQ(parse("").error().to_string(), "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(parse("{\n\"a\" 1}").error().to_string(), "expected `:` at line 2 column 5");
}

TEST(SyntaxErrorText, ErrorWithoutPlaceIsTheMessageAlone) {
  EXPECT_EQ(custom("no place").to_string(), "no place");
}

// Nesting is bounded so that hostile input cannot exhaust the stack: 127 levels read,
// the 128th bracket is refused on the spot.
TEST(Nesting, DefaultLimitRefusesTheHundredAndTwentyEighthLevel) {
  // An array level opens with one byte and an object level with the five bytes `{"k":`, which
  // fixes the columns expected below.
  auto nested = [](size_t levels, char open, char close, std::string_view inner) {
    std::string s;
    for (size_t i = 0; i < levels; ++i) s += open == '{' ? "{\"k\":" : std::string(1, open);
    s += inner;
    s.append(levels, close);
    return s;
  };
  EXPECT_TRUE(parse(nested(127, '[', ']', "1")).has_value());
  auto too_deep = parse(nested(128, '[', ']', "1"));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().to_string(), "recursion limit exceeded at line 1 column 128");

  EXPECT_TRUE(parse(nested(127, '{', '}', "null")).has_value());
  auto objects = parse(nested(128, '{', '}', "null"));
  ASSERT_FALSE(objects.has_value());
  EXPECT_EQ(objects.error().message, "recursion limit exceeded");
  // 127 openers of five bytes fill columns 1 to 635, so the refused brace is at 636.
  EXPECT_EQ(objects.error().position, (Position{1, 127 * 5 + 1}));

  // Far deeper input fails the same way instead of overflowing the stack.
  EXPECT_EQ(parse(std::string(1'000'000, '[')).error().message, "recursion limit exceeded");
}

// The limit is the first level refused, not the last one read: with 3, two brackets pass and the
// third fails in column 3. With 1 no container is allowed, but a scalar still reads.
TEST(Nesting, LimitIsAnOption) {
  EXPECT_TRUE(parse("[[1]]", ParseOptions{3}).has_value());
  EXPECT_EQ(parse("[[[1]]]", ParseOptions{3}).error().to_string(), "recursion limit exceeded at line 1 column 3");
  EXPECT_TRUE(parse("1", ParseOptions{1}).has_value());
}

}  // namespace
}  // namespace strict_json
