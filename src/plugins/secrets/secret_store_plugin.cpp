#include "plugins/secrets/secret_store_plugin.hpp"

#include <algorithm>
#include <array>

#include <teralith_common/try.hpp>

#include "commands/args.hpp"
#include "plugins/worker.hpp"

namespace fw::plugins {

namespace {

using Json = strict_json::Value;

// The keys the page may use: the access and refresh tokens of the cloud session.
constexpr std::array<std::string_view, 2> kKeys = {"session.access", "session.refresh"};

// The page's keys sit under a prefix of their own in the store, apart from the providers'.
std::string account_of(const std::string& key) { return "cloud:" + key; }

Result<std::string> checked_key(const commands::Args& args) {
  auto key = FW_TRY(args.text("key"));
  if (std::find(kKeys.begin(), kKeys.end(), key) == kKeys.end()) {
    return fail("secret key \"" + key + "\" is not one the program keeps");
  }
  return key;
}

class SecretStorePlugin final : public platform::Plugin {
 public:
  explicit SecretStorePlugin(config::CredentialStore& store) : store_(store) {}
  std::string_view name() const override { return "secrets"; }

  bool handle(std::string_view command, commands::Call& call, const context::AppContext&) override {
    if (command != "get" && command != "put" && command != "remove") return false;
    // The Secret Service answers over D-Bus and may first have to start; the window's loop
    // must not wait for it.
    worker_.post([&store = store_, command = std::string(command), args = call.args, reply = call.reply] {
      commands::answer(*reply, run(store, command, commands::Args(command, args)));
    });
    return true;
  }

 private:
  static Result<Json> run(config::CredentialStore& store, const std::string& command, const commands::Args& args) {
    const auto key = FW_TRY(checked_key(args));
    if (command == "get") {
      auto value = FW_TRY(store.get(account_of(key)));
      return value ? Json(*value) : Json::null();
    }
    if (command == "put") {
      const auto value = FW_TRY(args.text("value"));
      FW_TRY(store.set(account_of(key), value));
      return Json::null();
    }
    FW_TRY(store.remove(account_of(key)));
    return Json::null();
  }

  config::CredentialStore& store_;
  Worker worker_{"secret-store"};
};

}  // namespace

std::unique_ptr<platform::Plugin> make_secret_store_plugin(config::CredentialStore& store) {
  return std::make_unique<SecretStorePlugin>(store);
}

}  // namespace fw::plugins
