/*
 * Loads the settings as JSON and stores a complete new set sent by the page. Both directions use
 * the same default credential store, so what update_settings saves is what the next get_settings
 * reads. A set that cannot be decoded is refused before anything is stored.
 */
#include "commands/command_table.hpp"
#include "config/settings_store.hpp"

namespace fw::commands {

namespace {

Result<Json> get_settings(const Args&, const std::shared_ptr<AppHandle>&) {
  const auto settings = FW_TRY(config::load_settings(config::default_credential_store()));
  return config::settings_to_json(settings);
}

Result<Json> update_settings(const Args& a, const std::shared_ptr<AppHandle>&) {
  const auto settings = FW_TRY(a.settings("settings"));
  FW_TRY(config::store_settings(settings, config::default_credential_store()));
  return Json::null();
}

constexpr Command kCommands[] = {
    {"get_settings", Mode::Sync, get_settings},
    {"update_settings", Mode::Sync, update_settings},
};

}  // namespace

CommandTable settings_commands() { return kCommands; }

}  // namespace fw::commands
