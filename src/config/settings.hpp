// The user's settings record and its JSON form.
//
// Reading follows the rules the settings file and the "update_settings" argument share:
// unknown keys are skipped, `wiki_dir`/`base_url` may be null or absent, `theme`,
// `panel_width` and `onboarded` take defaults, a repeated key is an error, and the array
// form (values in field order) is accepted. Writing always writes every field, in order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <strict_json/json.hpp>

namespace fw::config {

enum class ProviderProtocol { OpenAi, Anthropic };

struct ProviderConfig {
  ProviderProtocol protocol = ProviderProtocol::OpenAi;
  std::optional<std::string> base_url;
  std::string api_key;
  std::string model;
  friend bool operator==(const ProviderConfig&, const ProviderConfig&) = default;
};

struct Settings {
  std::string active_provider;
  std::optional<std::string> wiki_dir;
  std::string theme;
  uint32_t panel_width = 240;
  std::map<std::string, ProviderConfig> providers;
  bool onboarded = false;
  friend bool operator==(const Settings&, const Settings&) = default;
};

std::string default_theme();
Settings default_settings();

std::string_view protocol_name(ProviderProtocol p);

std::expected<ProviderProtocol, strict_json::Error> read_protocol(const strict_json::Value& v);
std::expected<ProviderConfig, strict_json::Error> read_provider(const strict_json::Value& v);
std::expected<Settings, strict_json::Error> read_settings(const strict_json::Value& v);

strict_json::Value provider_to_json(const ProviderConfig& p);
strict_json::Value settings_to_json(const Settings& s);

}  // namespace fw::config
