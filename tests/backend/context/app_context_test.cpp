// The built-in context and its permission set, and the refusal of broken ones.
#include <gtest/gtest.h>

#include "context/app_context.hpp"

namespace fw {
namespace {

// The context comes back as either a value or an error, so ASSERT_TRUE ends the test before
// anything dereferences it, and prints the error's message.
TEST(BuiltInContext, WindowAndPackage) {
  auto ctx = context::generate_context();
  ASSERT_TRUE(ctx.has_value()) << ctx.error().message;
  EXPECT_EQ(ctx->package.product_name, "Ferrowood");
  EXPECT_EQ(ctx->package.version.text, "1.1.3");
  EXPECT_EQ(ctx->package.identifier, "com.ferrowood.app");
  EXPECT_EQ(ctx->window.title, "Ferrowood");
  EXPECT_EQ(ctx->window.url, "index.html");
  EXPECT_EQ(ctx->window.width, 1200);
  EXPECT_EQ(ctx->window.height, 800);
}

TEST(BuiltInContext, PolicyAllowsScriptsOnlyFromTheBundle) {
  auto ctx = context::generate_context();
  ASSERT_TRUE(ctx.has_value());
  // The prefix check pins the order of the first two directives as well as their text, so
  // reordering the policy fails here.
  EXPECT_TRUE(ctx->csp.starts_with("default-src 'self'; img-src 'self' asset: ")) << ctx->csp;
  EXPECT_NE(ctx->csp.find("style-src 'self' 'unsafe-inline'"), std::string::npos);
  EXPECT_EQ(ctx->csp.find("unsafe-eval"), std::string::npos);
  // With no script-src, scripts fall under default-src. Inline code may therefore be allowed for
  // styles only; adding 'unsafe-inline' to default-src would open it to scripts too.
  EXPECT_EQ(ctx->csp.find("default-src 'self' 'unsafe-inline'"), std::string::npos);
  EXPECT_EQ(ctx->csp.find("script-src"), std::string::npos) << "scripts fall back to default-src 'self'";
}

TEST(BuiltInContext, PermissionSetGrantsExactlyItsCommandsToMain) {
  auto ctx = context::generate_context();
  ASSERT_TRUE(ctx.has_value());
  const auto& p = ctx->permissions;
  // The exact total catches a command added to or dropped from the set even when neither list
  // below names it.
  EXPECT_EQ(p.commands.size(), 97u);
  for (const char* granted : {"plugin:app|version", "plugin:dialog|open", "plugin:dialog|message",
                              "plugin:event|listen", "plugin:event|unlisten", "plugin:opener|open_url",
                              "plugin:opener|reveal_item_in_dir", "plugin:path|join", "plugin:path|dirname",
                              "plugin:sql|load", "plugin:sql|execute", "plugin:sql|select", "plugin:sql|close"}) {
    EXPECT_TRUE(p.allows("main", granted)) << granted;
    // The same command is refused under another window label, so a grant belongs to a window and a
    // command together.
    EXPECT_FALSE(p.allows("other", granted)) << granted;
  }
  for (const char* refused : {"plugin:opener|open_path", "plugin:dialog|confirm", "plugin:dialog|ask",
                              "plugin:fs|read_file", "plugin:shell|execute"}) {
    EXPECT_FALSE(p.allows("main", refused)) << refused;
  }
}

// The URLs that pass use https, mailto and tel. Script, file and the wiki's own link scheme must
// not reach the system opener.
TEST(BuiltInContext, OpenerScope) {
  auto ctx = context::generate_context();
  ASSERT_TRUE(ctx.has_value());
  const auto& p = ctx->permissions;
  EXPECT_TRUE(p.opener_allows("https://example.com/a?b"));
  EXPECT_TRUE(p.opener_allows("mailto:me@example.com"));
  EXPECT_TRUE(p.opener_allows("tel:+123"));
  EXPECT_FALSE(p.opener_allows("javascript:alert(1)"));
  EXPECT_FALSE(p.opener_allows("file:///etc/passwd"));
  EXPECT_FALSE(p.opener_allows("wikilink://Page"));
}

TEST(ContextParsing, BrokenFixedValuesFail) {
  // These capabilities cover one window, "main", and grant no commands, which is enough for a
  // context to parse.
  const std::string caps = R"({"windows":["main"],"commands":{},"opener":{"allow":[]}})";
  // Builds a minimal context around three variable values. Each failing call below changes one of
  // them from the first call, which parses.
  auto with = [&](const std::string& version, const std::string& label, const std::string& dev) {
    return context::parse_context(R"({"productName":"P","version":")" + version + R"(","identifier":"i",)"
                                  R"("build":{"devUrl":")" + dev + R"("},"app":{"windows":[{"label":")" + label +
                                      R"(","url":"index.html","title":"t"}],"security":{"csp":[]}}})",
                                  caps);
  };
  EXPECT_TRUE(with("1.2.3", "main", "http://localhost:1420").has_value());
  EXPECT_FALSE(with("1.2", "main", "http://localhost:1420").has_value());
  EXPECT_FALSE(with("1.2.3", "ma in", "http://localhost:1420").has_value());
  // A development address needs its scheme; a bare host name is refused.
  EXPECT_FALSE(with("1.2.3", "main", "localhost").has_value());
  EXPECT_FALSE(with("1.2.3", "other", "http://localhost:1420").has_value()) << "no permissions for that window";
}

}  // namespace
}  // namespace fw
