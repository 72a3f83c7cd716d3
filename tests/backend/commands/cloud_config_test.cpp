// The cloud configuration text that the build fixes.
#include <gtest/gtest.h>

#include "commands/cloud_config.hpp"

namespace fw {
namespace {

TEST(CloudConfig, ParsesTheBuiltInShapeAndRefusesOthers) {
  using commands::cloud_config::parse_cloud_config;
  // The accepted text has line breaks and indentation, so white space around the fields does not
  // matter, and the port stays part of the URL.
  auto ok = parse_cloud_config("{\n  \"SUPABASE_URL\": \"https://p.example.co:443\",\n  \"SUPABASE_ANON_KEY\": \"k\"\n}\n");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->supabase_url, "https://p.example.co:443");
  EXPECT_EQ(ok->supabase_anon_key, "k");
  // The column counts from 1 and is that of the closing brace, where the absence of the second
  // field becomes certain.
  EXPECT_EQ(parse_cloud_config(R"({"SUPABASE_URL":"u"})").error().message,
            "cloud config parse: missing field `SUPABASE_ANON_KEY` at line 1 column 20");
  // Column 34 is the closing quote of the repeated name: the first pair and its comma take 20
  // characters, the name with its quotes 14 more.
  EXPECT_EQ(parse_cloud_config(R"({"SUPABASE_URL":"u","SUPABASE_URL":"v","SUPABASE_ANON_KEY":"k"})").error().message,
            "cloud config parse: duplicate field `SUPABASE_URL` at line 1 column 34");
  // The object ends at column 44 and the space after it is allowed; the `x` at 46 is what gets
  // refused.
  EXPECT_EQ(parse_cloud_config(R"({"SUPABASE_URL":"u","SUPABASE_ANON_KEY":"k"} x)").error().message,
            "cloud config parse: trailing characters at line 1 column 46");
  EXPECT_EQ(parse_cloud_config(R"({"SUPABASE_URL":"","SUPABASE_ANON_KEY":""})").error().message,
            "cloud sync is not configured in this build");
}

}  // namespace
}  // namespace fw
