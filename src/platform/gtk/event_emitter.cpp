/*
 * Delivers back-end events to the page by evaluating a small script in the main web view. The
 * script is built on the calling thread and then handed to the main loop, where the view may be
 * used.
 */
#include "platform/gtk/event_emitter.hpp"

#include "platform/gtk/main_loop.hpp"
#include "platform/gtk/window.hpp"

namespace fw::platform::gtk {

std::string event_script(std::string_view event, const strict_json::Value& payload) {
  // JSON is a JavaScript expression, so both arguments go in as literals, never as code.
  return "window.__FW__&&window.__FW__.__emit(" + strict_json::write_compact(strict_json::Value(event)) + "," +
         strict_json::write_compact(payload) + ");";
}

namespace {

class GtkAppHandle final : public commands::AppHandle {
 public:
  Result<void> emit(std::string_view event, const strict_json::Value& payload) override {
    // The lambda owns the script text, since it may run after emit() has returned. The view is
    // looked up only then, so an event that arrives once the window is destroyed is dropped, and
    // emit() still reports success.
    run_on_main([script = event_script(event, payload)] {
      if (WebKitWebView* view = main_web_view()) {
        webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
      }
    });
    return {};
  }
};

}  // namespace

std::shared_ptr<commands::AppHandle> make_app_handle() { return std::make_shared<GtkAppHandle>(); }

}  // namespace fw::platform::gtk
