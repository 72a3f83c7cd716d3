/*
 * Converts between Settings and its JSON form and supplies the default values. Reading goes from
 * the outside in: read_settings walks the record, read_providers the map inside it and
 * read_provider each entry, and the first error ends the whole read. Writing mirrors this through
 * settings_to_json and provider_to_json. The field tables, the switch cases and the protocol names
 * are tied together by position, so they have to change together.
 */
#include "config/settings.hpp"

#include <array>

#include <teralith_common/try.hpp>

#include "build_settings.hpp"

namespace fw::config {

namespace sj = strict_json;

std::string default_theme() { return "system"; }

Settings default_settings() {
  Settings s;
  // Names one of the entries added to providers below.
  s.active_provider = "emberline";
  s.theme = default_theme();
  s.panel_width = 240;
  s.onboarded = false;
  s.providers["emberline"] = {ProviderProtocol::OpenAi, std::string(build::kEmberlineBaseUrl), "",
                              "kestrelwing-2-0-pro-260215"};
  s.providers["openai"] = {ProviderProtocol::OpenAi, std::string(build::kOpenAiBaseUrl), "", "gpt-4o"};
  // Without a base URL the field is written as null.
  s.providers["anthropic"] = {ProviderProtocol::Anthropic, std::nullopt, "", "claude-sonnet-4-6"};
  // Ollama ignores the key, but the interface treats an empty key as "not configured".
  s.providers["ollama"] = {ProviderProtocol::OpenAi, "http://localhost:11434", "ollama", "llama3"};
  return s;
}

namespace {

// Position carries the meaning: protocol_name indexes this list and read_protocol maps the found
// index back, so 0 must stay OpenAi and 1 Anthropic.
constexpr std::array<std::string_view, 2> kProtocols = {"openai", "anthropic"};

// Null becomes an empty optional; any other value has to pass read_string.
std::expected<std::optional<std::string>, sj::Error> read_optional_string(const sj::Value& v) {
  if (v.is_null()) return std::optional<std::string>{};
  auto s = FW_TRY(sj::read_string(v));
  return std::optional<std::string>(std::move(s));
}

// Stores a field's value or hands back the reader's error.
template <class T, class R>
std::expected<void, sj::Error> assign(T& out, R&& read_result) {
  // On an error the macro returns before the assignment, so the field keeps its earlier value.
  out = FW_TRY(std::forward<R>(read_result));
  return {};
}

}  // namespace

std::string_view protocol_name(ProviderProtocol p) {
  return kProtocols[p == ProviderProtocol::OpenAi ? 0 : 1];
}

std::expected<ProviderProtocol, sj::Error> read_protocol(const sj::Value& v) {
  const auto which = FW_TRY(sj::read_variant(v, kProtocols));
  return which == 0 ? ProviderProtocol::OpenAi : ProviderProtocol::Anthropic;
}

std::expected<ProviderConfig, sj::Error> read_provider(const sj::Value& v) {
  // The callback's index is the position in this table, so each case below must match its row: 1
  // is base_url, and default takes 3, model. The order also defines the array form, for example
  // ["openai", null, "", "gpt-4o"].
  static constexpr std::array<sj::Field, 4> kFields = {{
      {"protocol", sj::Presence::Required},
      {"base_url", sj::Presence::Optional},
      {"api_key", sj::Presence::Required},
      {"model", sj::Presence::Required},
  }};
  ProviderConfig p;
  FW_TRY(sj::read_record(v, "struct ProviderConfig", kFields, sj::UnknownFields::Ignore,
                              sj::ArrayForm::Accept,
                              [&](size_t i, const sj::Value& f) -> std::expected<void, sj::Error> {
                                switch (i) {
                                  case 0: return assign(p.protocol, read_protocol(f));
                                  case 1: return assign(p.base_url, read_optional_string(f));
                                  case 2: return assign(p.api_key, sj::read_string(f));
                                  default: return assign(p.model, sj::read_string(f));
                                }
                              }));
  return p;
}

namespace {

// Later entries with the same key replace earlier ones, as a map does.
std::expected<std::map<std::string, ProviderConfig>, sj::Error> read_providers(const sj::Value& v) {
  // The provider map has no array form, unlike the records around it.
  if (!v.is_object()) return std::unexpected(sj::invalid_type(v, "a map"));
  std::map<std::string, ProviderConfig> out;
  for (const auto& m : v.members()) {
    // One bad entry fails the whole map; a partial set of providers is never returned.
    auto provider = FW_TRY(read_provider(m.value));
    out.insert_or_assign(m.key, std::move(provider));
  }
  return out;
}

}  // namespace

std::expected<Settings, sj::Error> read_settings(const sj::Value& v) {
  // A new field needs a row here and a case at the same index below; default currently stands for
  // 5, onboarded.
  static constexpr std::array<sj::Field, 6> kFields = {{
      {"active_provider", sj::Presence::Required},
      {"wiki_dir", sj::Presence::Optional},
      {"theme", sj::Presence::Defaulted},
      {"panel_width", sj::Presence::Defaulted},
      {"providers", sj::Presence::Required},
      {"onboarded", sj::Presence::Defaulted},
  }};
  Settings s;
  // Set before reading because the struct gives theme no default of its own. The other two
  // defaulted fields start from their member initialisers, 240 and false, and stay that way when
  // absent.
  s.theme = default_theme();
  FW_TRY(sj::read_record(v, "struct Settings", kFields, sj::UnknownFields::Ignore, sj::ArrayForm::Accept,
                              [&](size_t i, const sj::Value& f) -> std::expected<void, sj::Error> {
                                switch (i) {
                                  case 0: return assign(s.active_provider, sj::read_string(f));
                                  case 1: return assign(s.wiki_dir, read_optional_string(f));
                                  case 2: return assign(s.theme, sj::read_string(f));
                                  case 3: return assign(s.panel_width, sj::read_u32(f));
                                  case 4: return assign(s.providers, read_providers(f));
                                  default: return assign(s.onboarded, sj::read_bool(f));
                                }
                              }));
  return s;
}

namespace {

// Writes a missing value as an explicit null, which read_optional_string turns back into none.
sj::Value optional_string(const std::optional<std::string>& s) { return s ? sj::Value(*s) : sj::Value::null(); }

}  // namespace

// Writes api_key as it stands; store_settings empties it in its copy before the record gets here.
sj::Value provider_to_json(const ProviderConfig& p) {
  sj::Value o = sj::Value::object();
  o.set("protocol", sj::Value(protocol_name(p.protocol)));
  o.set("base_url", optional_string(p.base_url));
  o.set("api_key", sj::Value(p.api_key));
  o.set("model", sj::Value(p.model));
  return o;
}

sj::Value settings_to_json(const Settings& s) {
  sj::Value providers = sj::Value::object();
  for (const auto& [key, p] : s.providers) providers.set(key, provider_to_json(p));
  sj::Value o = sj::Value::object();
  o.set("active_provider", sj::Value(s.active_provider));
  o.set("wiki_dir", optional_string(s.wiki_dir));
  o.set("theme", sj::Value(s.theme));
  o.set("panel_width", sj::Value::uint(s.panel_width));
  o.set("providers", std::move(providers));
  o.set("onboarded", sj::Value(s.onboarded));
  return o;
}

}  // namespace fw::config
