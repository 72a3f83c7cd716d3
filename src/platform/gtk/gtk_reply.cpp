/*
 * Carries a command's result or error back to the page as a JSON text. The first of resolve,
 * reject or the destructor claims the answer through an atomic flag, and later ones do nothing.
 * Sending and releasing the WebKit objects both go through run_on_main, so the reply may be used
 * and dropped on any thread.
 */
#include "platform/gtk/gtk_reply.hpp"

#include <atomic>

#include "platform/gtk/main_loop.hpp"

namespace fw::platform::gtk {

namespace {

class GtkReply final : public commands::Reply {
 public:
  GtkReply(WebKitScriptMessageReply* reply, JSCContext* js)
      : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}

  ~GtkReply() override {
    if (!answered_.exchange(true)) send("{\"err\":\"the command ended without an answer\"}");
    // The pointers are copied because the queued work may run after this object is gone. It
    // releases the references taken in the constructor.
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* js = js_;
    run_on_main([reply, js] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  }

  // The envelope is written around the result's text: copying a large result (a wiki's page
  // tree, a long page) into an envelope value would cost more than writing it out.
  void resolve(const strict_json::Value& result) override {
    // The exchange both tests and sets the flag, so of two threads answering at once exactly one
    // sends.
    if (answered_.exchange(true)) return;
    send("{\"ok\":" + strict_json::write_compact(result) + "}");
  }

  void reject(const std::string& message) override {
    if (answered_.exchange(true)) return;
    strict_json::Value envelope = strict_json::Value::object();
    envelope.set("err", strict_json::Value(message));
    send(strict_json::write_compact(envelope));
  }

 private:
  void send(std::string text) {
    // Each send holds references of its own, so the text can still be delivered if the reply
    // object is destroyed while the work is queued.
    WebKitScriptMessageReply* reply = webkit_script_message_reply_ref(reply_);
    JSCContext* js = JSC_CONTEXT(g_object_ref(js_));
    run_on_main([reply, js, text = std::move(text)] {
      JSCValue* value = jsc_value_new_string(js, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
  std::atomic<bool> answered_{false};
};

}  // namespace

std::shared_ptr<commands::Reply> make_reply(WebKitScriptMessageReply* reply, JSCContext* js) {
  return std::make_shared<GtkReply>(reply, js);
}

}  // namespace fw::platform::gtk
