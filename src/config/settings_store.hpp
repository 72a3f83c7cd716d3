// The settings as the commands see them: the settings file, with the providers' API keys
// kept in the credential store rather than in the file. The file holds an empty `api_key`
// for every key the store keeps; a non-empty key found in the file (written before keys
// moved out of it) is used as it is and moves to the store on the next save.
#pragma once

#include <filesystem>

#include "base/error.hpp"
#include "config/credential_store.hpp"
#include "config/settings.hpp"
#include "config/settings_file.hpp"

namespace fw::config {

Result<Settings> load_settings(CredentialStore& store, const std::filesystem::path& path = settings_path());
Result<void> store_settings(const Settings& settings, CredentialStore& store,
                            const std::filesystem::path& path = settings_path());

// The store's account name for a provider's key.
std::string provider_key_account(const std::string& provider);

}  // namespace fw::config
