// The framework's own plugins and the routing of plugin calls through the permission set.
#include <gtest/gtest.h>

#include "platform/application.hpp"
#include "platform/core_plugins.hpp"
#include "platform/gtk/gtk_plugins.hpp"
#include "support/test_env.hpp"

namespace fw::platform {
namespace {

using testing::make_call;
using testing::RecordingReply;

// An absolute piece discards everything joined before it, a trailing slash is ignored when taking
// the parent, and the root has no parent, which is told apart from an empty path by nullopt.
TEST(PathPlugin, Arithmetic) {
  EXPECT_EQ(path_join({"/wiki", ".ferrowood", "sync.db"}), "/wiki/.ferrowood/sync.db");
  EXPECT_EQ(path_join({"/wiki", "/abs", "x"}), "/abs/x");
  EXPECT_EQ(path_dirname("/wiki/a/b.md"), "/wiki/a");
  EXPECT_EQ(path_dirname("/wiki/a/"), "/wiki");
  EXPECT_EQ(path_dirname("/x"), "/");
  EXPECT_EQ(path_dirname("/"), std::nullopt);
  EXPECT_EQ(path_normalize("/a/./b/../c/"), "/a/c");
}

// Sends calls through Application::route, so each one passes the permission check for its window
// before a plugin sees it. The opener plugin is added to the core ones so that its grants can be
// tested too.
class Routing : public ::testing::Test {
 protected:
  std::string route(const std::string& command, const std::string& args, const std::string& window = "main") {
    std::shared_ptr<RecordingReply> reply;
    // make_call hands back the same reply object the call carries, which is how the answer can be
    // read after routing.
    commands::Call call = make_call(command, args, &reply);
    app_.route(call, window);
    const bool ok = reply->wait();
    return ok ? "ok:" + strict_json::write_compact(reply->value()) : "err:" + reply->error();
  }

  // Static because it runs as a member initializer. The plugins are built from the context first,
  // since the context is then moved into the Application.
  static Application make_app() {
    auto ctx = context::generate_context();
    std::vector<std::unique_ptr<Plugin>> plugins = core_plugins(*ctx);
    plugins.push_back(gtk::make_opener_plugin());
    return Application(std::move(*ctx), std::move(plugins), [](commands::Call& call) {
      // Returning false reports the command as not handled, which route turns into the "not found"
      // error; only "ours" is answered here.
      if (call.command != "ours") return false;
      call.reply->resolve(strict_json::Value("handled"));
      return true;
    });
  }

  Application app_ = make_app();
};

TEST_F(Routing, GrantedFrameworkCommandsAnswer) {
  EXPECT_EQ(route("plugin:app|version", "{}"), "ok:\"1.1.3\"");
  EXPECT_EQ(route("plugin:path|join", R"({"paths":["/w",".ferrowood","sync.db"]})"), "ok:\"/w/.ferrowood/sync.db\"");
  EXPECT_EQ(route("plugin:path|dirname", R"({"path":"/w/a.md"})"), "ok:\"/w\"");
  EXPECT_EQ(route("plugin:path|dirname", R"({})"),
            "err:invalid args `path` for command `dirname`: command dirname missing required key path");
  // No listener was registered in this test, yet removing id 1 still answers null.
  EXPECT_EQ(route("plugin:event|unlisten", R"({"event":"file-changed","eventId":1})"), "ok:null");
  EXPECT_EQ(route("ours", "{}"), "ok:\"handled\"");
}

// A grant belongs to a command and a window together: open_path is refused although its plugin is
// installed, and version, granted to "main", is refused for "elsewhere". A name without the plugin
// prefix gets the plain "not found" answer instead.
TEST_F(Routing, UngrantedAndUnknownCommandsAreRefused) {
  EXPECT_EQ(route("plugin:opener|open_path", R"({"path":"/etc/passwd"})"),
            "err:opener.open_path not allowed on window \"main\": the command is not in its permission set");
  EXPECT_EQ(route("plugin:dialog|confirm", R"({"message":"?"})"),
            "err:dialog.confirm not allowed on window \"main\": the command is not in its permission set");
  EXPECT_EQ(route("plugin:app|version", "{}", "elsewhere"),
            "err:app.version not allowed on window \"elsewhere\": the command is not in its permission set");
  EXPECT_EQ(route("nope", "{}"), "err:Command nope not found");
}

TEST_F(Routing, OpenerRefusesSchemesOutsideItsScope) {
  // The last address has an allowed scheme and is refused for its line break. Writing each one as
  // a JSON string escapes that break, so the arguments still parse, and the error repeats the raw
  // text.
  for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "wikilink://Page", "data:text/html,x",
                          "https://example.com/\nx"}) {
    const std::string args = R"({"url":)" + strict_json::write_compact(strict_json::Value(url)) + "}";
    EXPECT_EQ(route("plugin:opener|open_url", args), "err:Not allowed to open url " + std::string(url)) << url;
  }
}

TEST(OpenableUrl, Schemes) {
  EXPECT_TRUE(gtk::is_openable_url("https://a.example"));
  EXPECT_TRUE(gtk::is_openable_url("HTTP://a.example"));
  EXPECT_TRUE(gtk::is_openable_url("mailto:x@y"));
  EXPECT_FALSE(gtk::is_openable_url("https://"));
  EXPECT_FALSE(gtk::is_openable_url("ftp://a.example"));
  EXPECT_FALSE(gtk::is_openable_url(" javascript:x"));
}

}  // namespace
}  // namespace fw::platform
