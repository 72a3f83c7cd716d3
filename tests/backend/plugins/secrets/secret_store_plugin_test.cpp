// The "secrets" plugin over a real credential store file, reached through the window
// framework's routing and permission set.
#include <gtest/gtest.h>

#include "platform/application.hpp"
#include "platform/core_plugins.hpp"
#include "plugins/secrets/secret_store_plugin.hpp"
#include "support/test_env.hpp"

namespace fw::plugins {
namespace {

using testing::make_call;
using testing::RecordingReply;
using platform::Application;

// Calls the plugin through route and reads the file store directly beside it, so a test can
// compare what a window is told with what is really kept.
class SecretStorePluginTest : public ::testing::Test {
 protected:
  std::string call(const std::string& command, const std::string& args, const std::string& window = "main") {
    std::shared_ptr<RecordingReply> reply;
    commands::Call c = make_call("plugin:secrets|" + command, args, &reply);
    app_.route(c, window);
    const bool ok = reply->wait();
    return ok ? "ok:" + strict_json::write_compact(reply->value()) : "err:" + reply->error();
  }

  // The fallback handler refuses everything, so an "ok:" answer can only come from a plugin.
  static Application make_app(config::CredentialStore& store) {
    auto ctx = context::generate_context();
    auto plugins = platform::core_plugins(*ctx);
    plugins.push_back(make_secret_store_plugin(store));
    return Application(std::move(*ctx), std::move(plugins), [](commands::Call&) { return false; });
  }

  // The order of these members matters: the store needs the folder's path and the application
  // needs the store. They are built top to bottom and destroyed in reverse, so the application
  // goes before the store it was given.
  testing::TempDir dir_;
  std::unique_ptr<config::CredentialStore> store_ = config::make_file_credential_store(dir_ / "credentials.json");
  Application app_ = make_app(*store_);
};

// Reading an absent key answers null rather than an error, a second put replaces the value (r1
// becomes r2), and removing a key twice succeeds both times. Removing one token leaves the other
// in place.
TEST_F(SecretStorePluginTest, PutGetRemoveTheSessionTokens) {
  EXPECT_EQ(call("get", R"({"key":"session.access"})"), "ok:null");
  EXPECT_EQ(call("put", R"({"key":"session.access","value":"eyJ.a.b"})"), "ok:null");
  EXPECT_EQ(call("put", R"({"key":"session.refresh","value":"r1"})"), "ok:null");
  EXPECT_EQ(call("get", R"({"key":"session.access"})"), "ok:\"eyJ.a.b\"");
  EXPECT_EQ(call("put", R"({"key":"session.refresh","value":"r2"})"), "ok:null");
  EXPECT_EQ(call("get", R"({"key":"session.refresh"})"), "ok:\"r2\"");
  // Kept apart from the providers' keys in the same store.
  EXPECT_EQ(store_->get("cloud:session.refresh").value(), std::optional<std::string>("r2"));
  EXPECT_EQ(call("remove", R"({"key":"session.access"})"), "ok:null");
  EXPECT_EQ(call("remove", R"({"key":"session.access"})"), "ok:null");
  EXPECT_EQ(call("get", R"({"key":"session.access"})"), "ok:null");
  EXPECT_EQ(call("get", R"({"key":"session.refresh"})"), "ok:\"r2\"");
}

TEST_F(SecretStorePluginTest, OnlyTheProgramsOwnKeysAreAccepted) {
  // Planted directly in the store, because the plugin would refuse this key.
  ASSERT_TRUE(store_->set("provider:openai", "sk-secret").has_value());
  // Keys must match exactly: the stored form with its "cloud:" prefix, a shortened name and a
  // trailing space are all refused, like the empty key.
  for (const char* key : {"provider:openai", "cloud:session.access", "session", "session.access ", "", "../x"}) {
    // The closing brace is left off so that put can append its value before closing the object.
    const std::string args = R"({"key":)" + strict_json::write_compact(strict_json::Value(key));
    const std::string refused = "err:secret key \"" + std::string(key) + "\" is not one the program keeps";
    EXPECT_EQ(call("get", args + "}"), refused) << key;
    EXPECT_EQ(call("put", args + R"(,"value":"x"})"), refused) << key;
    EXPECT_EQ(call("remove", args + "}"), refused) << key;
  }
  // The unchanged value shows that the refused put and remove never reached the store.
  EXPECT_EQ(store_->get("provider:openai").value(), std::optional<std::string>("sk-secret"));
  // With an accepted key the check moves on to the arguments, so the error is now about the value.
  EXPECT_EQ(call("put", R"({"key":"session.access"})"),
            "err:invalid args `value` for command `put`: command put missing required key value");
}

// The same get that succeeds from "main" is refused from "other". The list command is refused by
// the permission set, even on the main window, before the plugin could answer it.
TEST_F(SecretStorePluginTest, GrantedToTheMainWindowOnly) {
  EXPECT_EQ(call("get", R"({"key":"session.access"})", "other"),
            "err:secrets.get not allowed on window \"other\": the command is not in its permission set");
  EXPECT_EQ(call("list", "{}"),
            "err:secrets.list not allowed on window \"main\": the command is not in its permission set");
}

}  // namespace
}  // namespace fw::plugins
