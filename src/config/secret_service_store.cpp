/*
 * Sends secret operations to the desktop's Secret Service through libsecret's blocking calls, and
 * moves to a file store for good after the first error. An operation first asks fallback() whether
 * that has happened. If its own libsecret call then fails, switch_to_fallback creates the file
 * store and the same operation is repeated there, so the caller gets the file store's result
 * rather than the service's error.
 */
#include <libsecret/secret.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "config/credential_store.hpp"
#include "config/settings_file.hpp"

namespace fw::config {

namespace {

const SecretSchema* schema() {
  // Built once on first use and never freed, since later calls keep using the same pointer. The
  // null attribute name ends the list.
  static const SecretSchema* s = [] {
    auto* schema = new SecretSchema{};
    schema->name = "com.ferrowood.app.Credential";
    schema->flags = SECRET_SCHEMA_NONE;
    schema->attributes[0] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema->attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
  }();
  return s;
}

// Takes ownership of the GError and frees it once its text is copied; a null error or message
// gives the generic text.
Error take_error(GError* e) {
  Error out{e && e->message ? e->message : "Secret Service failure"};
  if (e) g_error_free(e);
  return out;
}

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(std::filesystem::path fallback_file) : fallback_file_(std::move(fallback_file)) {}

  Result<std::optional<std::string>> get(const std::string& account) override {
    if (auto* f = fallback()) return f->get(account);
    GError* err = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &err, "account", account.c_str(), nullptr);
    if (err) return switch_to_fallback(take_error(err))->get(account);
    // No error and no secret means the account holds nothing, which is no reason to switch stores.
    if (!secret) return std::optional<std::string>{};
    std::string out(secret);
    secret_password_free(secret);
    return std::optional<std::string>(std::move(out));
  }

  Result<void> set(const std::string& account, const std::string& secret) override {
    if (auto* f = fallback()) return f->set(account, secret);
    GError* err = nullptr;
    const std::string label = "Ferrowood: " + account;
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &err,
                               "account", account.c_str(), nullptr);
    if (err) return switch_to_fallback(take_error(err))->set(account, secret);
    return {};
  }

  Result<void> remove(const std::string& account) override {
    if (auto* f = fallback()) return f->remove(account);
    GError* err = nullptr;
    secret_password_clear_sync(schema(), nullptr, &err, "account", account.c_str(), nullptr);
    if (err) return switch_to_fallback(take_error(err))->remove(account);
    return {};
  }

 private:
  CredentialStore* fallback() {
    std::lock_guard lock(mu_);
    return fallback_.get();
  }

  // Once the Secret Service has failed it is not asked again in this process: mixing the two
  // stores would scatter secrets between them.
  CredentialStore* switch_to_fallback(const Error& why) {
    std::lock_guard lock(mu_);
    // Two threads can fail at once and both arrive here; the second finds the store already made,
    // so it is created and announced once. The returned pointer outlives the lock because
    // fallback_ is never reset.
    if (!fallback_) {
      std::fprintf(stderr,
                   "[settings] no Secret Service answered (%s); keeping secrets in %s, readable only by you\n",
                   why.message.c_str(), fallback_file_.c_str());
      fallback_ = make_file_credential_store(fallback_file_);
    }
    return fallback_.get();
  }

  std::mutex mu_;
  std::filesystem::path fallback_file_;
  std::unique_ptr<CredentialStore> fallback_;
};

}  // namespace

std::unique_ptr<CredentialStore> make_secret_service_store(std::filesystem::path fallback_file) {
  return std::make_unique<SecretServiceStore>(std::move(fallback_file));
}

CredentialStore& default_credential_store() {
  // The path is worked out on the first call only; later changes to the environment do not move
  // the fallback file.
  static std::unique_ptr<CredentialStore> store =
      make_secret_service_store(settings_path().parent_path() / "credentials.json");
  return *store;
}

}  // namespace fw::config
