// The toolkit layer: one GTK window whose whole content is a WebKit web view showing the
// embedded page, with the bridge and the plugins' scripts injected before the page's own.
#include "platform/gtk/gtk_application.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

#include "context/embedded_assets.hpp"
#include "platform/gtk/event_emitter.hpp"
#include "platform/gtk/gtk_reply.hpp"
#include "platform/gtk/main_loop.hpp"
#include "platform/gtk/schemes.hpp"
#include "platform/gtk/window.hpp"

namespace fw::platform::gtk {

namespace {

// Both pointers are set in run_application and cleared when the window is destroyed, so the
// accessors below return null before and after the window's life. They are plain globals for use
// on the main thread.
GtkWindow* g_window = nullptr;
WebKitWebView* g_view = nullptr;

// What the message handler needs for each call: the application that routes it and the handle
// through which a command can emit events. The application is borrowed and must outlive the event
// loop.
struct Running {
  const Application* app;
  std::shared_ptr<commands::AppHandle> handle;
};

// Parses one message from the bridge: {"cmd": name, "args": {...}} or {"cmd": name, "bytes": base64}.
std::optional<commands::Call> parse_message(const std::string& text) {
  // Text that does not parse, is not an object or lacks a string "cmd" gives no call, and
  // on_message turns that into an error for the page.
  auto message = strict_json::parse(text);
  if (!message || !message->is_object()) return std::nullopt;
  const strict_json::Value* cmd = message->find("cmd");
  if (!cmd || !cmd->is_string()) return std::nullopt;
  commands::Call call;
  call.command = cmd->as_string();
  // A string in "bytes" takes precedence over "args". If "bytes" has another type it is passed
  // over, and a message with neither gets an empty object, so commands without arguments need not
  // send any.
  if (const strict_json::Value* bytes = message->find("bytes"); bytes && bytes->is_string()) {
    gsize len = 0;
    guchar* raw = g_base64_decode(bytes->as_string().c_str(), &len);
    // The decoded length is passed explicitly, so zero bytes inside the data do not cut it short.
    call.args = commands::RawBytes{std::string(reinterpret_cast<char*>(raw), len)};
    g_free(raw);
  } else if (const strict_json::Value* args = message->find("args")) {
    call.args = *args;
  } else {
    call.args = strict_json::Value::object();
  }
  return call;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* running = static_cast<Running*>(data);
  // Created before parsing so that a malformed message can be rejected through the same reply.
  auto answer = make_reply(reply, jsc_value_get_context(value));
  // Only string messages are parsed. Any other JavaScript value leaves the text null and is
  // rejected as malformed below.
  gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  auto call = text ? parse_message(text) : std::nullopt;
  g_free(text);
  if (!call) {
    answer->reject("malformed command message");
    // Returning true tells WebKit that the message is handled and its reply will be given through
    // the reply object, possibly after this handler has returned.
    return TRUE;
  }
  // The call shares ownership of the reply, so a command can keep it and answer later, as the
  // dialogs do.
  call->reply = answer;
  call->app = running->handle;
  running->app->route(*call, running->app->context().window.label);
  return TRUE;
}

// Scripts run in the top frame only, at document start, so frames embedded in the page do not get
// them. The manager keeps its own reference, which is why the local one is released.
void add_script(WebKitUserContentManager* ucm, std::string_view source) {
  if (source.empty()) return;
  const std::string text(source);
  WebKitUserScript* script =
      webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
}

// Only the bundle may be shown in the window; links elsewhere go through the opener.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // False leaves a decision to WebKit's default handling. Only navigations are judged here.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The separator is part of the prefix, so a scheme whose name merely begins with the same
  // letters does not match.
  const std::string prefix = std::string(kAppScheme) + "://";
  if (uri && std::string_view(uri).starts_with(prefix)) return FALSE;
  if (uri && std::string_view(uri) == "about:blank") return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void set_window_icon(GtkWindow* window) {
  const std::string png = context::embedded_text("icon32");
  if (png.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // Closing the loader completes the decoding, so the image is fetched only after both calls
  // succeed. The pixbuf belongs to the loader, and the window takes its own reference before the
  // loader is released. A failure leaves the window without this icon.
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, icon);
  }
  g_object_unref(loader);
}

// Automation gets the window's existing view instead of a new one, so a WebDriver session drives
// the real page.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) { return g_view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  const auto* app = static_cast<const Application*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->context().package.product_name.c_str());
  const auto& v = app->context().package.version;
  webkit_application_info_set_version(info, v.major, v.minor, v.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

}  // namespace

GtkWindow* main_window() { return g_window; }
WebKitWebView* main_web_view() { return g_view; }

Result<void> run_application(const Application& app) {
  // The checking variant reports a missing display to the caller, where gtk_init would end the
  // process.
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open a display for the window");
  const auto& ctx = app.context();
  // WebKitWebDriver sets this variable when it starts the program; only then may automation
  // drive the window.
  const bool automation = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;

  WebKitWebContext* web = webkit_web_context_new();
  // One page, served from the program itself, that never navigates: the caches kept for pages
  // already seen and for resources of other sites would only hold memory.
  webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The schemes must be known to the context before the page is loaded from one of them at the end
  // of this function.
  register_schemes(web, ctx.csp);
  if (automation) {
    webkit_web_context_set_automation_allowed(web, TRUE);
    g_signal_connect(web, "automation-started", G_CALLBACK(on_automation_started), const_cast<Application*>(&app));
  }

  auto* running = new Running{&app, make_app_handle()};  // lives as long as the process
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // The bridge is added ahead of the plugins' scripts, and WebKit injects them in the order they
  // were added. All of them must be in place before the page is loaded.
  add_script(ucm, context::embedded_text("bridge.js"));
  for (const auto& plugin : app.plugins()) add_script(ucm, plugin->page_script());
  // Connected before the handler is registered, so no message can arrive unheard. The detail after
  // "::" must equal the name registered on the next line.
  g_signal_connect(ucm, "script-message-with-reply-received::fw", G_CALLBACK(on_message), running);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "fw", nullptr);

  // These properties can be set only at construction, which is why the view is made with
  // g_object_new.
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", ucm,
                                        "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(g_view);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  g_signal_connect(g_view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);

  const auto& w = ctx.window;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_window = GTK_WINDOW(window);
  gtk_window_set_title(g_window, w.title.c_str());
  gtk_window_set_default_size(g_window, w.width, w.height);
  gtk_window_set_resizable(g_window, w.resizable);
  gtk_window_set_decorated(g_window, w.decorations);
  gtk_window_set_deletable(g_window, w.closable);
  gtk_window_set_role(g_window, w.label.c_str());
  set_window_icon(g_window);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                     // Clearing the pointers before the loop quits makes event scripts that still
                     // run skip the destroyed view.
                     g_window = nullptr;
                     g_view = nullptr;
                     gtk_main_quit();
                   }),
                   nullptr);
  // A page (or WebDriver ending its session) asking to close the view closes the window.
  g_signal_connect(g_view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) {
                     // The window may already be gone. Destroying it runs the handler above, which
                     // ends the loop.
                     if (g_window) gtk_widget_destroy(GTK_WIDGET(g_window));
                   }),
                   nullptr);

  webkit_web_view_load_uri(g_view, app_url(w.url).c_str());
  if (w.visible) gtk_widget_show_all(window);
  if (w.focus) gtk_window_present(g_window);
  // Blocks until the destroy handler quits the loop, so success is returned only after the window
  // has closed.
  gtk_main();
  return {};
}

}  // namespace fw::platform::gtk
