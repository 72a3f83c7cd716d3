// The "secrets" plugin: the page's secret store (the cloud session's tokens) kept in the
// credential store, never in web storage.
//
// Only the program's own key names are accepted, so the page cannot read or overwrite any
// other secret of the store (provider API keys live there too).
#pragma once

#include <memory>

#include "config/credential_store.hpp"
#include "platform/plugin.hpp"

namespace fw::plugins {

// A plugin over `store`, which must outlive it.
std::unique_ptr<platform::Plugin> make_secret_store_plugin(config::CredentialStore& store);

}  // namespace fw::plugins
