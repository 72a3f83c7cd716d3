// Reading and writing the settings record: defaults, tolerated and refused values.
#include <gtest/gtest.h>

#include "config/settings.hpp"

namespace fw::config {
namespace {

namespace sj = strict_json;

// Separates the two stages: the text must be valid JSON, so an error returned from here comes from
// read_settings. EXPECT is used because ASSERT cannot return from a function with a result.
std::expected<Settings, sj::Error> read_text(const std::string& text) {
  auto v = sj::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return read_settings(*v);
}

// The two keys here are the required ones; the table below shows the error for leaving out either.
const std::string kMinimal = R"({"active_provider":"openai","providers":{}})";

TEST(SettingsRecord, MinimalObjectTakesDefaults) {
  auto s = read_text(kMinimal);
  ASSERT_TRUE(s.has_value()) << s.error().to_string();
  EXPECT_EQ(s->active_provider, "openai");
  EXPECT_FALSE(s->wiki_dir.has_value());
  EXPECT_EQ(s->theme, "system");
  EXPECT_EQ(s->panel_width, 240u);
  EXPECT_TRUE(s->providers.empty());
  EXPECT_FALSE(s->onboarded);
}

// Unknown keys are accepted at reading but not kept, so saving such a record loses them.
TEST(SettingsRecord, UnknownKeysAreSkippedAndDroppedOnWrite) {
  auto s = read_text(R"({"active_provider":"a","providers":{},"extra":{"deep":[1,2]},"wiki_dir":null})");
  ASSERT_TRUE(s.has_value());
  const std::string written = sj::write_compact(settings_to_json(*s));
  EXPECT_EQ(written.find("extra"), std::string::npos);
  // Written fields have a fixed order and defaults are spelled out: wiki_dir came last in the
  // input and is second here.
  EXPECT_EQ(written,
            R"({"active_provider":"a","wiki_dir":null,"theme":"system","panel_width":240,"providers":{},"onboarded":false})");
}

// A JSON text that parses, and the message with which the record reader must refuse it.
struct BadCase {
  std::string text;
  std::string message;
};

class SettingsRecordErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(SettingsRecordErrors, GiveTheReadersMessage) {
  auto s = read_text(GetParam().text);
  ASSERT_FALSE(s.has_value());
  // Just the message is compared; the position in the text is covered by the tests for the
  // settings file.
  EXPECT_EQ(s.error().message, GetParam().message);
}

// Null is refused for theme although wiki_dir accepts it. 4294967296 is 2^32, one more than a u32
// can hold. In array form the fields go by position: ["a", null] may lack theme and width, but the
// required providers at index 4 is missing, hence "length 4". Seven values are one more than the
// six fields.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsRecordErrors,
    ::testing::Values(
        BadCase{R"({"providers":{}})", "missing field `active_provider`"},
        BadCase{R"({"active_provider":"a"})", "missing field `providers`"},
        BadCase{R"({"active_provider":"a","providers":{},"theme":null})", "invalid type: null, expected a string"},
        BadCase{R"({"active_provider":"a","providers":{},"panel_width":-1})",
                "invalid value: integer `-1`, expected u32"},
        BadCase{R"({"active_provider":"a","providers":{},"panel_width":4294967296})",
                "invalid value: integer `4294967296`, expected u32"},
        BadCase{R"({"active_provider":"a","providers":{},"panel_width":240.5})",
                "invalid type: floating point `240.5`, expected u32"},
        BadCase{R"({"active_provider":"a","active_provider":"b","providers":{}})", "duplicate field `active_provider`"},
        BadCase{R"({"active_provider":"a","providers":{"x":{"protocol":"OpenAI","api_key":"","model":"m"}}})",
                "unknown variant `OpenAI`, expected `openai` or `anthropic`"},
        BadCase{R"({"active_provider":"a","providers":{"x":{"protocol":"openai","model":"m"}}})",
                "missing field `api_key`"},
        BadCase{R"("text")", "invalid type: string \"text\", expected struct Settings"},
        BadCase{R"(["a", null])", "invalid length 4, expected struct Settings with 6 elements"},
        BadCase{R"(["a", null, "dark", 1, {}, true, 7])", "invalid length 7, expected fewer elements in array"}));

// Zero is a value of its own and is not replaced by the default of 240.
TEST(SettingsRecord, PanelWidthZeroIsKept) {
  auto s = read_text(R"({"active_provider":"a","providers":{},"panel_width":0})");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->panel_width, 0u);
}

// The reader does not look the name up among the providers. A wrong name comes to light when a
// command needs the provider.
TEST(SettingsRecord, ActiveProviderNeedNotExist) {
  auto s = read_text(R"({"active_provider":"nowhere","providers":{}})");
  ASSERT_TRUE(s.has_value());
}

// Repeated names inside the providers map are allowed and the last entry wins as a whole. A
// repeated field of the record itself is a "duplicate field" error.
TEST(SettingsRecord, LaterProviderEntryReplacesEarlier) {
  auto s = read_text(R"({"active_provider":"a","providers":{
      "x":{"protocol":"openai","api_key":"1","model":"m1"},
      "x":{"protocol":"anthropic","api_key":"2","model":"m2"}}})");
  ASSERT_TRUE(s.has_value()) << s.error().to_string();
  ASSERT_EQ(s->providers.size(), 1u);
  EXPECT_EQ(s->providers.at("x").model, "m2");
  EXPECT_EQ(s->providers.at("x").protocol, ProviderProtocol::Anthropic);
}

// The protocol may be a plain string or an object with the name as its one key and null as its
// value.
TEST(SettingsRecord, ProtocolAcceptsSingleKeyObjectForm) {
  auto v = sj::parse(R"({"anthropic":null})");
  auto p = read_protocol(*v);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(*p, ProviderProtocol::Anthropic);
}

// The order is active_provider, wiki_dir, theme, panel_width, providers, onboarded. Five values
// are given, so onboarded takes its default of false. A field inserted in the middle would change
// the meaning of such arrays.
TEST(SettingsRecord, ArrayFormTakesDefaultsForTrailingFields) {
  auto s = read_text(R"(["a", "/w", "dark", 300, {}])");
  ASSERT_TRUE(s.has_value()) << s.error().to_string();
  EXPECT_EQ(s->wiki_dir, "/w");
  EXPECT_EQ(s->theme, "dark");
  EXPECT_EQ(s->panel_width, 300u);
  EXPECT_FALSE(s->onboarded);
}

// A missing address stays missing: it is written as null, neither left out nor filled with a
// default URL.
TEST(SettingsRecord, NullBaseUrlIsWrittenBackAsNull) {
  auto v = sj::parse(R"({"protocol":"anthropic","base_url":null,"api_key":"k","model":"m"})");
  auto p = read_provider(*v);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(sj::write_compact(provider_to_json(*p)),
            R"({"protocol":"anthropic","base_url":null,"api_key":"k","model":"m"})");
}

// Pins the defaults a new user starts with, then sends them through the indented writer, the
// parser and the reader. A field that is forgotten in the writer or the reader shows up in the
// last comparison if its default value differs from what the reader fills in.
TEST(SettingsRecord, DefaultsRoundTripThroughJson) {
  const Settings d = default_settings();
  EXPECT_EQ(d.active_provider, "emberline");
  EXPECT_EQ(d.providers.size(), 4u);
  EXPECT_EQ(d.providers.at("ollama").api_key, "ollama");
  EXPECT_EQ(d.providers.at("ollama").base_url, "http://localhost:11434");
  // No address is stored for this provider, so the round trip also covers an empty optional.
  EXPECT_FALSE(d.providers.at("anthropic").base_url.has_value());
  EXPECT_TRUE(d.providers.at("emberline").base_url->ends_with("/api/v3"));
  EXPECT_TRUE(d.providers.at("emberline").base_url->starts_with("https://"));
  auto back = read_settings(*sj::parse(sj::write_pretty(settings_to_json(d))));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, d);
}

}  // namespace
}  // namespace fw::config
