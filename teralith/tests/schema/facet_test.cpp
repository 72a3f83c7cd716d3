/*
 * Checks both directions between a facet's slash-separated text and its encoded form, where zero
 * bytes separate the segments, and the refusal of text without a leading slash.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "teralith/schema/facet.hpp"

namespace teralith {
namespace {

TEST(Facet, ParsesTheTextFormIntoSegments) {
  struct Case {
    std::string text;
    std::string encoded;
    std::string text_form;  // what writing the facet gives back
  };
  using namespace std::string_literals;
  // Encoded strings holding a zero byte need the s suffix, as a plain literal would be cut at that
  // byte. An escaped slash stays inside its segment.
  const std::vector<Case> cases = {
      {"/", "", "/"},
      {"/a/b", "a\0b"s, "/a/b"},
      {"/a/", "a\0"s, "/a/"},
      {"//", "\0"s, "//"},
      {"/a//b", "a\0\0b"s, "/a//b"},
      {"/a\\/b", "a/b", "/a\\/b"},
      {"/a\\\\b", "a\\b", "/a\\\\b"},
      {"/a\\", "a", "/a"},        // a trailing backslash escapes nothing
      {"/a\\x", "ax", "/ax"},     // an escape of an ordinary character keeps the character
      {"/\xE4\xB8\xAD/x", "\xE4\xB8\xAD\0x"s, "/\xE4\xB8\xAD/x"},
  };
  for (const Case& c : cases) {
    const auto facet = Facet::from_text(c.text);
    ASSERT_TRUE(facet) << c.text;
    EXPECT_EQ(facet->encoded_str(), c.encoded) << c.text;
    EXPECT_EQ(facet->to_string(), c.text_form) << c.text;
    // Compares encodings, since the text may change: "/a\x" is written back as "/ax".
    EXPECT_EQ(Facet::from_text(facet->to_string())->encoded_str(), c.encoded) << c.text;
  }
  EXPECT_TRUE(Facet::from_text("/")->is_root());
  EXPECT_EQ(Facet::from_text("/a\\/b/c")->debug(), "Facet(/a\\/b/c)");
}

TEST(Facet, RefusesTextWithoutALeadingSlash) {
  // A leading space is not skipped, and the error carries the refused text.
  for (const char* text : {"", "a/b", " /a"}) {
    const auto facet = Facet::from_text(text);
    ASSERT_FALSE(facet) << text;
    EXPECT_EQ(facet.error().text, text);
  }
}

}  // namespace
}  // namespace teralith
