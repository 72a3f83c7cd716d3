#include "config/settings_store.hpp"

#include <cstdio>

namespace fw::config {

std::string provider_key_account(const std::string& provider) { return "provider:" + provider; }

Result<Settings> load_settings(CredentialStore& store, const std::filesystem::path& path) {
  auto settings = load_settings_from(path);
  if (!settings) return settings;
  for (auto& [name, provider] : settings->providers) {
    if (!provider.api_key.empty()) continue;
    auto key = store.get(provider_key_account(name));
    if (!key) {
      // The settings stay usable; the provider then shows as not configured.
      std::fprintf(stderr, "[settings] reading the key of provider %s failed: %s\n", name.c_str(),
                   key.error().message.c_str());
      continue;
    }
    if (*key) provider.api_key = std::move(**key);
  }
  return settings;
}

Result<void> store_settings(const Settings& settings, CredentialStore& store, const std::filesystem::path& path) {
  // Keys of providers that the new record drops must not linger in the store.
  auto previous = load_settings_from(path);
  if (previous) {
    for (const auto& [name, _] : previous->providers) {
      if (!settings.providers.contains(name)) (void)store.remove(provider_key_account(name));
    }
  }
  Settings on_disk = settings;
  for (auto& [name, provider] : on_disk.providers) {
    const std::string account = provider_key_account(name);
    auto stored = provider.api_key.empty() ? store.remove(account) : store.set(account, provider.api_key);
    // Writing the file without a key the store refused would lose the key; keep the old file.
    if (!stored) return fail("cannot keep the key of provider " + name + ": " + stored.error().message);
    provider.api_key.clear();
  }
  return save_settings(on_disk, path);
}

}  // namespace fw::config
