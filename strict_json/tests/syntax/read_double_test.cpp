// The C-library reader of floating-point literals gives what std::from_chars gives, for
// the cases where rounding, range and subnormals differ between readers.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <string>

#include "read_double_strtod.hpp"

namespace strict_json {
namespace {

TEST(ReadDouble, TheCLibraryReaderAgreesWithFromChars) {
  const char* literals[] = {
      "0", "-0", "1", "0.1", "123.456e-7", "1e308", "1.7976931348623157e308", "1.7976931348623159e308",
      "1e309", "-1e400", "2.2250738585072014e-308", "2.2250738585072011e-308", "4.9406564584124654e-324",
      "2.4703282292062328e-324", "2.4703282292062327e-324", "1e-400", "9007199254740993",
      "0.30000000000000004441", "12345678901234567890123456789e-10", "1.5x"};
  for (const std::string text : literals) {
    SCOPED_TRACE(text);
    double expected = -1, got = -1;
    const auto want = std::from_chars(text.data(), text.data() + text.size(), expected);
    const auto have = read_double_strtod(text.data(), text.data() + text.size(), got);
    EXPECT_EQ(have.ec, want.ec);
    EXPECT_EQ(have.ptr, want.ptr);
    EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(expected));
  }
}

}  // namespace
}  // namespace strict_json
