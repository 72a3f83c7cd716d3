// Where secrets (provider API keys, later cloud session tokens) are kept instead of the
// settings file: the desktop's Secret Service, or, where none answers, a file readable
// only by the user.
//
// Thread safety: implementations may be called from any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace fw::config {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The secret stored under `account`, or none.
  virtual Result<std::optional<std::string>> get(const std::string& account) = 0;
  virtual Result<void> set(const std::string& account, const std::string& secret) = 0;
  // Removing an account that holds nothing succeeds.
  virtual Result<void> remove(const std::string& account) = 0;
};

// A JSON file (mode 0600) mapping accounts to secrets.
std::unique_ptr<CredentialStore> make_file_credential_store(std::filesystem::path file);

// The Secret Service through libsecret; when it does not answer, the file store at
// `fallback_file`, announced once on standard error.
std::unique_ptr<CredentialStore> make_secret_service_store(std::filesystem::path fallback_file);

// The process's store: the Secret Service with the fallback file beside the settings file.
CredentialStore& default_credential_store();

}  // namespace fw::config
