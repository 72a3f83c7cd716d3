// Strict Base64: one accepted text per byte string, and the decoder's messages.
#include <gtest/gtest.h>

#include "base/base64.hpp"

namespace fw {
namespace {

TEST(Base64, RoundTripsEveryTailLength) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}};
  // The vectors walk through all three tail lengths: "f" leaves one byte over and takes two
  // padding signs, "fo" leaves two and takes one, "foo" takes none.
  for (const auto& [plain, coded] : vectors) {
    EXPECT_EQ(base64::encode(plain), coded);
    EXPECT_EQ(*base64::decode(coded), plain);
  }
  std::string all;
  // 256 is 85 groups of three and one byte over, so this text also ends in padding; it holds a
  // zero byte too.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(*base64::decode(base64::encode(all)), all);
}

TEST(Base64, RefusesWhatIsNotCanonical) {
  // Symbols are reported by decimal byte value and offsets count from 0. In "Zh==" the `h` stands
  // for 33 (100001), whose low four bits belong to no byte and must be zero; `g`, 32, is the
  // accepted spelling.
  const std::pair<const char*, const char*> cases[] = {
      {"Zm9v YmFy", "Invalid symbol 32, offset 4."},
      {"Zm9v\nYmFy", "Invalid symbol 10, offset 4."},
      {"Zm-v", "Invalid symbol 45, offset 2."},
      {"Zg=", "Invalid padding"},
      {"Zg", "Invalid padding"},
      {"Zm8", "Invalid padding"},
      {"Zg===", "Invalid padding"},
      {"Zm9v=", "Invalid padding"},
      {"Zg==Zg==", "Invalid padding"},
      {"Z", "Invalid input length: 1"},
      {"Zm9vY", "Invalid input length: 5"},
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
  };
  for (const auto& [text, message] : cases) {
    auto r = base64::decode(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error().message, message) << text;
  }
}

}  // namespace
}  // namespace fw
