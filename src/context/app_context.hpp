// Everything about the window and what its page may do, fixed when the program is built:
// package information, the window, the page's security policy, the permission set and the
// embedded bundle. Built once at start-up and read-only afterwards.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace fw::context {

struct SemVer {
  unsigned major = 0, minor = 0, patch = 0;
  std::string text;
};

struct PackageInfo {
  std::string product_name;
  SemVer version;
  std::string identifier;
  std::string package_name;
  std::string description;
};

struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  int width = 0;
  int height = 0;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focus = true;
  bool visible = true;
  bool decorations = true;
  bool drag_drop = true;
};

// The plugin commands the page may call, for which windows, and which URLs the opener may
// open. The program's own commands are not governed by it.
struct Permissions {
  std::vector<std::string> windows;
  std::set<std::string> commands;          // "plugin:<plugin>|<command>"
  std::vector<std::string> opener_scope;   // patterns with '*' wildcards

  bool allows(std::string_view window, std::string_view command) const;
  bool opener_allows(std::string_view url) const;
};

struct AppContext {
  PackageInfo package;
  WindowConfig window;
  std::string csp;  // directives joined by "; "
  Permissions permissions;
  std::string dev_url;
};

// Parses the built-in configuration. Fails only if the program was built with a broken one.
Result<AppContext> generate_context();

// Parses a configuration and a permission set given as text (the built-in ones in use).
Result<AppContext> parse_context(std::string_view app_config, std::string_view capabilities);

// '*' matches any run of characters; everything else matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace fw::context
