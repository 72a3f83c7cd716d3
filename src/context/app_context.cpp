/*
 * Turns two JSON texts, the application configuration and the permission set, into one AppContext,
 * and answers permission questions from the result. parse_context parses both texts, then fills
 * the context section by section through small helpers; the first missing or malformed required
 * part ends it with an error naming that part. Its last step ties the two texts together by
 * requiring that the permission set covers the configured window. Afterwards the allows and
 * opener_allows checks only read what was collected.
 */
#include "context/app_context.hpp"

#include <algorithm>
#include <charconv>

#include <strict_json/json.hpp>
#include <teralith_common/try.hpp>

#include "build_settings.hpp"

namespace fw::context {

namespace sj = strict_json;

// On a mismatch the last '*' takes in one more character and matching resumes just after it. For
// "a*bc" against "abbc", the star first takes nothing, 'b' matches, then 'c' fails on the second
// 'b'. The star now takes the first 'b', and "bc" matches the rest.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative match with backtracking to the last '*': linear enough for short patterns.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    // Tested before the literal comparison, so a '*' in the pattern is a wildcard even where the
    // text itself holds a '*'.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // mark is where the text after the star was last tried; moving it forward each time
      // guarantees that the loop ends.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern left over means the text was too short: "abc" does not match "ab".
  return p == pattern.size();
}

// Both names are compared exactly, without wildcards, and command must be in the full
// "plugin:<plugin>|<command>" form that parse_permissions builds.
bool Permissions::allows(std::string_view window, std::string_view command) const {
  return std::find(windows.begin(), windows.end(), window) != windows.end() &&
         commands.contains(std::string(command));
}

// One matching pattern is enough; an empty scope refuses every URL.
bool Permissions::opener_allows(std::string_view url) const {
  return std::any_of(opener_scope.begin(), opener_scope.end(),
                     [&](const std::string& p) { return glob_match(p, url); });
}

namespace {

// The returned pointer refers into v, so v must outlive it. A value that is not an object gives
// the same error as a missing key.
Result<const sj::Value*> member(const sj::Value& v, std::string_view key) {
  const sj::Value* m = v.is_object() ? v.find(key) : nullptr;
  if (!m) return fail("configuration has no `" + std::string(key) + "`");
  return m;
}

Result<std::string> text_member(const sj::Value& v, std::string_view key) {
  const sj::Value* m = FW_TRY(member(v, key));
  auto s = sj::read_string(*m);
  if (!s) return fail("configuration `" + std::string(key) + "`: " + s.error().message);
  return *s;
}

// Reads an optional setting: a missing member or one of the wrong type quietly gives the fallback.
// It calls find without checking the kind of v, so v must already be known to be an object;
// parse_window reads its required members first for that.
template <class T>
T flag(const sj::Value& v, std::string_view key, T fallback) {
  const sj::Value* m = v.find(key);
  if constexpr (std::is_same_v<T, bool>) {
    return m && m->is_bool() ? m->as_bool() : fallback;
  } else {
    return m && m->is_uint() ? static_cast<T>(m->as_uint()) : fallback;
  }
}

// Accepts exactly three dot-separated numbers. "1.12.0" gives 1, 12 and 0; "1.4" fails for want of
// a second dot, and "1.4.0-rc1" fails on the text left after the 0. A number too large for
// unsigned is an error as well.
Result<SemVer> parse_semver(const std::string& text) {
  SemVer v;
  v.text = text;
  unsigned* parts[3] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc() || next == p) return fail("invalid version " + text);
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') return fail("invalid version " + text);
      ++p;
    }
  }
  if (p != end) return fail("invalid version " + text);
  return v;
}

Result<void> check_url(const std::string& url) {
  if (!(url.starts_with("http://") || url.starts_with("https://")) || url.find(' ') != std::string::npos) {
    return fail("invalid development URL " + url);
  }
  return {};
}

Result<WindowConfig> parse_window(const sj::Value& w) {
  WindowConfig c;
  c.label = FW_TRY(text_member(w, "label"));
  c.url = FW_TRY(text_member(w, "url"));
  c.title = FW_TRY(text_member(w, "title"));
  if (c.label.empty() || !std::all_of(c.label.begin(), c.label.end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_' || ch == '/' || ch == ':';
      })) {
    return fail("invalid window label " + c.label);
  }
  // These fallbacks decide the size when the configuration gives none, not the zeros in
  // WindowConfig.
  c.width = flag<int>(w, "width", 800);
  c.height = flag<int>(w, "height", 600);
  c.resizable = flag(w, "resizable", true);
  c.maximizable = flag(w, "maximizable", true);
  c.minimizable = flag(w, "minimizable", true);
  c.closable = flag(w, "closable", true);
  c.focus = flag(w, "focus", true);
  c.visible = flag(w, "visible", true);
  c.decorations = flag(w, "decorations", true);
  c.drag_drop = flag(w, "dragDropEnabled", true);
  return c;
}

// Each directive is a pair of texts, joined in list order: [["default-src", "'self'"], ["img-src",
// "data:"]] becomes "default-src 'self'; img-src data:". An empty list gives an empty policy.
Result<std::string> parse_csp(const sj::Value& directives) {
  if (!directives.is_array()) return fail("configuration `csp` must be a list");
  std::string csp;
  for (const auto& d : directives.items()) {
    if (!d.is_array() || d.items().size() != 2 || !d.items()[0].is_string() || !d.items()[1].is_string()) {
      return fail("configuration `csp` holds a malformed directive");
    }
    if (!csp.empty()) csp += "; ";
    csp += d.items()[0].as_string() + " " + d.items()[1].as_string();
  }
  return csp;
}

Result<Permissions> parse_permissions(const sj::Value& cap) {
  Permissions p;
  const sj::Value* windows = FW_TRY(member(cap, "windows"));
  const sj::Value* commands = FW_TRY(member(cap, "commands"));
  const sj::Value* opener = FW_TRY(member(cap, "opener"));
  // A value that is not a list yields no windows, and parse_context then fails because the
  // window's label is not among them.
  for (const auto& w : windows->is_array() ? windows->items() : std::vector<sj::Value>{}) {
    if (w.is_string()) p.windows.push_back(w.as_string());
  }
  if (!commands->is_object()) return fail("permission set `commands` must be an object");
  for (const auto& plugin : commands->members()) {
    if (!plugin.value.is_array()) return fail("permission set for " + plugin.key + " must be a list");
    for (const auto& c : plugin.value.items()) {
      if (!c.is_string()) return fail("permission set for " + plugin.key + " holds a non-text command");
      // The command "open_url" listed under "opener" is stored as "plugin:opener|open_url", the
      // key that allows looks up.
      p.commands.insert("plugin:" + plugin.key + "|" + c.as_string());
    }
  }
  const sj::Value* allow = opener->is_object() ? opener->find("allow") : nullptr;
  if (!allow || !allow->is_array()) return fail("permission set `opener.allow` must be a list");
  for (const auto& a : allow->items()) {
    const sj::Value* url = a.is_object() ? a.find("url") : nullptr;
    if (!url || !url->is_string()) return fail("permission set `opener.allow` holds an entry without url");
    p.opener_scope.push_back(url->as_string());
  }
  return p;
}

}  // namespace

Result<AppContext> parse_context(std::string_view app_config, std::string_view capabilities) {
  auto config = sj::parse(app_config);
  if (!config) return fail("application configuration: " + config.error().to_string());
  auto cap = sj::parse(capabilities);
  if (!cap) return fail("permission set: " + cap.error().to_string());

  AppContext ctx;
  auto name = FW_TRY(text_member(*config, "productName"));
  const auto version = FW_TRY(text_member(*config, "version"));
  auto identifier = FW_TRY(text_member(*config, "identifier"));
  const auto semver = FW_TRY(parse_semver(version));
  // Filled by position, so the order must follow the fields of PackageInfo; swapping two texts
  // would still compile. The last two are optional and become empty when missing or not text.
  ctx.package = {std::move(name), semver, std::move(identifier), text_member(*config, "packageName").value_or(""),
                 text_member(*config, "description").value_or("")};

  const sj::Value* build = FW_TRY(member(*config, "build"));
  ctx.dev_url = FW_TRY(text_member(*build, "devUrl"));
  FW_TRY(check_url(ctx.dev_url));

  const sj::Value* app = FW_TRY(member(*config, "app"));
  const sj::Value* windows = FW_TRY(member(*app, "windows"));
  // AppContext has room for a single window, so none or several is an error.
  if (!windows->is_array() || windows->items().size() != 1) return fail("configuration needs exactly one window");
  ctx.window = FW_TRY(parse_window(windows->items()[0]));

  const sj::Value* security = FW_TRY(member(*app, "security"));
  const sj::Value* csp = FW_TRY(member(*security, "csp"));
  ctx.csp = FW_TRY(parse_csp(*csp));
  ctx.permissions = FW_TRY(parse_permissions(*cap));
  // Needs both the window and the permissions filled in above. Without this check a mistyped label
  // would start a window whose plugin commands are all refused.
  const auto& granted = ctx.permissions.windows;
  if (std::find(granted.begin(), granted.end(), ctx.window.label) == granted.end()) {
    return fail("the permission set names no window " + ctx.window.label);
  }
  return ctx;
}

Result<AppContext> generate_context() { return parse_context(build::kAppConfigText, build::kCapabilitiesText); }

}  // namespace fw::context
