#include "commands/bodies.hpp"
#include "config/settings_store.hpp"

namespace fw::commands {

Result<Json> get_settings(const Args&, const std::shared_ptr<AppHandle>&) {
  auto settings = config::load_settings(config::default_credential_store());
  if (!settings) return std::unexpected(settings.error());
  return config::settings_to_json(*settings);
}

Result<Json> update_settings(const Args& a, const std::shared_ptr<AppHandle>&) {
  FW_ARG(settings, a.settings("settings"));
  auto saved = config::store_settings(*settings, config::default_credential_store());
  if (!saved) return std::unexpected(saved.error());
  return Json::null();
}

}  // namespace fw::commands
